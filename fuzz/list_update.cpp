// The station-list file of the vendor's server (Latin-1 bytes). The rows it yields are
// catalogue rows (1..8000) of known lines, in file order, their texts views into the
// file's own text; a good header has a revision without blanks.
#include "FuzzCheck.h"
#include "ListUpdateFile.h"

namespace {

bool inside(QStringView view, const QString &text)
{
    return view.isEmpty()
            || (view.data() >= text.constData()
                    && view.data() + view.size() <= text.constData() + text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const ListUpdateFile file = parseListUpdateFile(text);
    if (file.error != ListUpdateFile::Error::None) {
        FUZZ_CHECK(file.rows.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!file.revision.isEmpty());
    FUZZ_CHECK(std::none_of(
            file.revision.cbegin(), file.revision.cend(), [](QChar c) { return c.isSpace(); }));
    FUZZ_CHECK(file.rows.size() == file.lineOf.size());
    FUZZ_CHECK(file.lineCount >= 0 && file.rows.size() + file.skipped <= file.lineCount);
    int previous = 0;
    for (qsizetype i = 0; i < file.rows.size(); ++i) {
        const StationDatabase::CatalogueRow &row = file.rows[i];
        FUZZ_CHECK(row.nr >= 1 && row.nr <= 8000);
        FUZZ_CHECK(file.lineOf[i] > previous && file.lineOf[i] <= file.lineCount);
        previous = file.lineOf[i];
        for (const QStringView field : { row.SenderName, row.SenderUrl, row.Genre, row.Land,
                     row.Ort, row.Sprache, row.Bitrate, row.SenderLink, row.SenderBild }) {
            FUZZ_CHECK(inside(field, file.text));
            FUZZ_CHECK(field == trimBlanks(field));
        }
    }
    return 0;
}
