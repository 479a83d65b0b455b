#include "ListUpdateFile.h"

using namespace Qt::StringLiterals;

namespace {
constexpr int kLastCatalogueNr = 8000;
constexpr int kStationFields = 10;
} // namespace

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin).toString();
}

ListUpdateFile parseListUpdateFile(const QString &text)
{
    ListUpdateFile file;
    const QList<QStringView> pieces = QStringView(text).split(u'\n');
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

    file.lineCount = int(pieces.size()) - 3;
    for (int i = 1; i <= file.lineCount; ++i) {
        const QString line = trimBlanks(pieces[i]);
        const QList<QStringView> f = QStringView(line).split(u'²');
        if (line.isEmpty() || trimBlanks(f[0]).isEmpty())
            continue;
        bool numeric = false;
        const QString number = trimBlanks(f[0]);
        const int nr = number.toInt(&numeric);
        const bool digits = std::all_of(
                number.cbegin(), number.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!numeric || !digits || nr < 1 || nr > kLastCatalogueNr || f.size() < kStationFields) {
            ++file.skipped;
            continue;
        }
        StationDatabase::CatalogueRow row;
        row.nr = qint16(nr);
        row.SenderName = trimBlanks(f[1]);
        row.SenderUrl = trimBlanks(f[2]);
        row.Genre = trimBlanks(f[3]);
        row.Land = trimBlanks(f[4]);
        row.Ort = trimBlanks(f[5]);
        row.Sprache = trimBlanks(f[6]);
        row.Bitrate = trimBlanks(f[7]);
        row.SenderLink = trimBlanks(f[8]);
        row.SenderBild = trimBlanks(f[9]);
        file.rows << row;
        file.lineOf << i;
    }
    return file;
}
