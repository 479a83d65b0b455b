/*
 * Checks the notepad's form request. checkNotepadRequest splits the body into pairs and keeps the
 * first value of each of the three keys. It checks the access code first, then decodes and tests
 * the address and the notes, and returns on the first failure. formValue and decodeBody turn each
 * form value into text, falling back to Latin-1 when the bytes are not valid UTF-8.
 */
#include "NotepadRequest.h"

#include "IsValidEmail.h"

#include <QList>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {
// The longest address a mail system carries.
constexpr qsizetype kMaxAddress = 254;
} // namespace

QString decodeBody(const QByteArray &bytes)
{
    // A leading U+FEFF is part of the text, not a byte-order mark to drop.
    QStringDecoder utf8(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

namespace {
QString formValue(QByteArray value)
{
    // "+" is replaced before percent-decoding, so an encoded "%2B" still arrives as a literal "+".
    value.replace('+', ' ');
    return decodeBody(QByteArray::fromPercentEncoding(value));
}
} // namespace

NotepadVerdict checkNotepadRequest(const QByteArray &body, const NotepadLimits &limits)
{
    NotepadVerdict v;
    QByteArray access, address, notes;
    bool hasAccess = false, hasAddress = false, hasNotes = false;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // A pair without "=" counts as a key with an empty value. Unknown keys are ignored.
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // The first of repeated keys counts.
        if (key == "sZugang" && !hasAccess) {
            access = value;
            hasAccess = true;
        } else if (key == "sMail" && !hasAddress) {
            address = value;
            hasAddress = true;
        } else if (key == "sAnfrage" && !hasNotes) {
            notes = value;
            hasNotes = true;
        }
    }
    // The code is tested before anything else, so a wrong code always gets 403. The later refusals
    // keep the default status of 400.
    if (!hasAccess || formValue(access) != limits.accessCode) {
        v.status = 403;
        v.reason = u"Zugang verweigert"_s;
        return v;
    }
    if (!hasAddress || !hasNotes) {
        v.reason = u"Anfrage unvollständig"_s;
        return v;
    }
    v.address = formValue(address);
    v.notes = formValue(notes);
    // The length is counted in UTF-16 units and tested before IsValidEmail.
    if (v.address.size() > kMaxAddress) {
        v.reason = u"E-Mail-Adresse zu lang"_s;
        return v;
    }
    if (!IsValidEmail(v.address)) {
        v.reason = u"Ungültige E-Mail-Adresse"_s;
        return v;
    }
    // Notes of only whitespace count as empty. maxNotes is compared with the untrimmed notes.
    if (v.notes.trimmed().isEmpty()) {
        v.reason = u"Merkzettel ist leer"_s;
        return v;
    }
    if (v.notes.size() > limits.maxNotes) {
        v.reason = u"Merkzettel zu lang"_s;
        return v;
    }
    v.status = 200;
    return v;
}
