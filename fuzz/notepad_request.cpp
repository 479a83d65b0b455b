// The vendor service's notepad request (a form-encoded body). Every body gets 200, 400
// or 403, a reason exactly when refused, and what is accepted keeps the rules. A body
// built the way the notepad builds it gives back the address and notes as they were.
#include "FuzzCheck.h"
#include "IsValidEmail.h"
#include "NotepadRequest.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace Qt::StringLiterals;

namespace {

const NotepadLimits kLimits { u"Tolve73"_s, 300 };

void checkVerdict(const NotepadVerdict &v)
{
    FUZZ_CHECK(v.status == 200 || v.status == 400 || v.status == 403);
    FUZZ_CHECK(v.reason.isEmpty() == (v.status == 200));
    if (v.status == 200) {
        FUZZ_CHECK(IsValidEmail(v.address) && v.address.size() <= 254);
        FUZZ_CHECK(!v.notes.trimmed().isEmpty() && v.notes.size() <= kLimits.maxNotes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    checkVerdict(checkNotepadRequest(raw, kLimits));
    // No byte is lost: the text is the bytes as UTF-8 or, failing that, as Latin-1.
    const QString decoded = decodeBody(raw);
    FUZZ_CHECK(decoded.toUtf8() == raw || decoded.toLatin1() == raw);

    FuzzedDataProvider in(data, size);
    const std::string address = in.ConsumeRandomLengthString(80);
    const std::string notes = in.ConsumeRemainingBytesAsString();
    // The notepad sends UTF-8 text; bytes that are no UTF-8 arrive as Latin-1.
    const QByteArray addressBytes = QByteArray::fromStdString(address);
    const QByteArray notesBytes = QByteArray::fromStdString(notes);
    const QByteArray body = "sZugang=Tolve73&sMail=" + addressBytes.toPercentEncoding()
            + "&sAnfrage=" + notesBytes.toPercentEncoding();
    const NotepadVerdict v = checkNotepadRequest(body, kLimits);
    checkVerdict(v);
    FUZZ_CHECK(v.status != 403);
    FUZZ_CHECK(v.address == decodeBody(addressBytes));
    FUZZ_CHECK(v.notes == decodeBody(notesBytes));
    const QString notesText = fuzz::utf8Text(notesBytes);
    if (notesText.toUtf8() == notesBytes)
        FUZZ_CHECK(v.notes == notesText); // well-formed UTF-8 arrives unchanged
    return 0;
}
