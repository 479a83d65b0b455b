/*
 * Parses the station-list text into a revision, a date and catalogue rows. The header line gives
 * the revision and the check fields, and the text after it must pass that check. Each station line
 * is then split at "²", and the fields of a kept row are views into the stored text. A line whose
 * number or field count does not fit is counted in skipped instead of kept.
 */
#include "ListUpdateFile.h"

#include "ListUpdateCheck.h"

#include <QStringTokenizer>

using namespace Qt::StringLiterals;

namespace {
constexpr int kLastCatalogueNr = 8000;
constexpr int kStationFields = 10;
} // namespace

namespace {
QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only U+0020 is removed; tabs and other whitespace stay in the text.
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

QString trimBlanks(QStringView text)
{
    return trimmedView(text).toString();
}

ListUpdateFile parseListUpdateFile(const QString &text)
{
    ListUpdateFile file;
    file.text = text; // shared, not copied: the views below point into it
    // Empty parts are kept, so a text ending in a line feed has an empty last piece.
    const QList<QStringView> pieces = QStringView(file.text).split(u'\n');
    if (pieces.size() < 3) {
        file.error = ListUpdateFile::Error::TooFewLines;
        return file;
    }
    // Only the line is trimmed before the split: the date is taken as it stands.
    const QString headerLine = trimBlanks(pieces[0]);
    const QList<QStringView> fields = QStringView(headerLine).split(u'²');
    file.revision = trimBlanks(fields[0]);
    file.datum = fields.size() > 1 ? fields[1].toString() : QString();
    const bool blank = std::any_of(
            file.revision.cbegin(), file.revision.cend(), [](QChar c) { return c.isSpace(); });
    if (file.revision.isEmpty() || blank) {
        file.error = ListUpdateFile::Error::BadRevision;
        return file;
    }

    // Example: a header, three station lines and two trailing pieces make six pieces, which gives
    // lineCount 3 and reads pieces 1 to 3.
    file.lineCount = int(pieces.size()) - 3;
    QStringList check;
    for (qsizetype i = 2; i < fields.size(); ++i)
        check << trimBlanks(fields[i]);
    // The check sees every byte after the header's line feed, the two unread trailing pieces
    // included, as Latin-1.
    const QByteArray body = QStringView(file.text).mid(pieces[0].size() + 1).toLatin1();
    // Only a Failed result rejects the file; any other result lets parsing go on.
    if (ListUpdateCheck::verify(check, file.lineCount, body) == ListUpdateCheck::Result::Failed) {
        file.error = ListUpdateFile::Error::Incomplete;
        return file;
    }
    file.rows.reserve(file.lineCount);
    file.lineOf.reserve(file.lineCount);
    QList<QStringView> f;
    for (int i = 1; i <= file.lineCount; ++i) {
        const QStringView line = trimmedView(pieces[i]);
        f.clear();
        for (const QStringView field : QStringTokenizer(line, u'²'))
            f << field;
        if (line.isEmpty() || trimmedView(f[0]).isEmpty())
            continue;
        bool numeric = false;
        const QStringView number = trimmedView(f[0]);
        const int nr = number.toInt(&numeric);
        // The digit test rejects what toInt might still take, such as a sign, so "+12" is skipped;
        // "0042" passes as row 42.
        const bool digits = std::all_of(
                number.cbegin(), number.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!numeric || !digits || nr < 1 || nr > kLastCatalogueNr || f.size() < kStationFields) {
            ++file.skipped;
            continue;
        }
        StationDatabase::CatalogueRow row;
        row.nr = qint16(nr);
        row.SenderName = trimmedView(f[1]);
        row.SenderUrl = trimmedView(f[2]);
        row.Genre = trimmedView(f[3]);
        row.Land = trimmedView(f[4]);
        row.Ort = trimmedView(f[5]);
        row.Sprache = trimmedView(f[6]);
        row.Bitrate = trimmedView(f[7]);
        row.SenderLink = trimmedView(f[8]);
        row.SenderBild = trimmedView(f[9]);
        file.rows << row;
        file.lineOf << i;
    }
    return file;
}
