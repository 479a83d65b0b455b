// URLUtility: escaping and unescaping URL parameters. For any well-formed text:
// URLDecode(URLEncode(x)) == x (with and without "+" for blanks) and
// URLDecode(encodeURL_UTF8(x)) == x; the escaped forms are plain ASCII. For any text,
// URLDecode never lengthens it.
#include "FuzzCheck.h"
#include "URLUtility.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace URLUtility;

namespace {

bool isUnreservedOrEscape(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')
            || u == u'%';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool plus = in.ConsumeBool();
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const QString text = fuzz::utf8Text(QByteArray::fromStdString(bytes));

    const Result encoded = URLEncode(text, plus);
    FUZZ_CHECK(encoded.error.has_value() == (text.size() > kMaxEncodeLength));
    if (!encoded.error) {
        for (const QChar c : encoded.text)
            FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7F);
        const Result decoded = URLDecode(encoded.text, plus);
        FUZZ_CHECK(!decoded.error);
        FUZZ_CHECK(decoded.text == text);
    }

    const QString utf8 = encodeURL_UTF8(text);
    FUZZ_CHECK(std::all_of(utf8.cbegin(), utf8.cend(), isUnreservedOrEscape));
    FUZZ_CHECK(URLDecode(utf8, false).text == text);

    // Arbitrary input, also read byte for character.
    for (const QString &any :
            { text, QString::fromLatin1(bytes.data(), qsizetype(bytes.size())) }) {
        const Result decoded = URLDecode(any, plus);
        FUZZ_CHECK(!decoded.error);
        FUZZ_CHECK(decoded.text.size() <= any.size());
    }
    return 0;
}
