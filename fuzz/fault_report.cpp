// The vendor service's fault report: the query "address§name (Nr n)§stream" as the
// player encodes it. Any query gives a report or a reason; a report's fields put
// together are the text; a report the player encodes (character by character or unit
// by unit) arrives as it was written.
#include "FaultReport.h"
#include "FuzzCheck.h"
#include "URLUtility.h"

using namespace Qt::StringLiterals;

namespace {

// Each UTF-16 unit on its own as UTF-8 bytes, percent-encoded: surrogates as three bytes each.
QByteArray encodeUnits(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            bytes += char(u);
        } else if (u < 0x800) {
            bytes += char(0xC0 | (u >> 6));
            bytes += char(0x80 | (u & 0x3F));
        } else {
            bytes += char(0xE0 | (u >> 12));
            bytes += char(0x80 | ((u >> 6) & 0x3F));
            bytes += char(0x80 | (u & 0x3F));
        }
    }
    return bytes.toPercentEncoding();
}

void check(const QByteArray &query)
{
    QString reason;
    const std::optional<FaultReport> r = parseFaultReport(query, &reason);
    FUZZ_CHECK(r.has_value() == reason.isEmpty());
    if (!r)
        return;
    FUZZ_CHECK(!r->address.contains(u'§') && !r->station.contains(u'§'));
    FUZZ_CHECK(r->text.startsWith(r->address + u'§' + r->station));
    FUZZ_CHECK(r->text.endsWith(u'§' + r->stream));
    if (r->nr)
        FUZZ_CHECK(*r->nr >= 0 && *r->nr <= 99999);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    check(raw);

    const QString report = fuzz::utf8Text(raw);
    for (const QByteArray &query :
            { URLUtility::encodeURL_UTF8(report).toLatin1(), encodeUnits(report) }) {
        FUZZ_CHECK(decodeReportQuery(query) == report);
        check(query);
    }
    return 0;
}
