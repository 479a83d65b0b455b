/*
 * Reads, edits and rewrites the published station list while keeping each line's text exactly as
 * read. readPublishedList() splits the file into header fields and Line entries whose number comes
 * from the first field. applyChanges() rewrites only the lines the changes name. publishList()
 * sets a new revision and date, builds the bytes with listFileBytes() and replaces the file in one
 * rename. A line is split into fields on kSep only when it is changed or its station is listed.
 */
#include "ListPublisher.h"

#include "CatalogueCheck.h"
#include "CatalogueConverter.h"
#include "ListUpdateCheck.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {
constexpr int kFields = 10;
const QChar kSep = QChar(0xB2);

// Only spaces are stripped, not tabs or other whitespace.
QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == u' ')
        ++b;
    while (e > b && s.at(e - 1) == u' ')
        --e;
    return s.mid(b, e - b);
}

// Example: " 42 " gives 42, while "-3", "0" or "x" give 0, the number for a line without a
// station.
int numberOf(const QString &field)
{
    bool ok = false;
    const int nr = trimBlanks(field).toInt(&ok);
    return ok && nr > 0 ? nr : 0;
}

} // namespace

QStringList PublishedList::Line::fields() const
{
    return text.split(kSep);
}

PublishedList::Line PublishedList::line(const QStringList &fields)
{
    return Line { fields.isEmpty() ? 0 : numberOf(fields.first()), fields.join(kSep) };
}

QList<CheckStation> PublishedList::stations() const
{
    QList<CheckStation> out;
    for (const Line &l : lines) {
        if (l.nr <= 0)
            continue;
        const QStringList f = l.fields();
        // Short lines are skipped like unnumbered ones. Field 2 is the address, 1 the name and 7
        // the bit rate, which reads as 0 when not a number.
        if (f.size() < kFields)
            continue;
        const QString url = trimBlanks(f.at(2));
        if (url.isEmpty())
            continue;
        out << CheckStation { l.nr, url, trimBlanks(f.at(1)), trimBlanks(f.at(7)).toInt() };
    }
    return out;
}

bool readPublishedList(const QString &path, PublishedList *list, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + u" nicht lesbar: "_s + f.errorString();
        return false;
    }
    // The list is a few MB at most; anything far larger is no list of ours.
    if (f.size() > 64 * 1024 * 1024) {
        *error = path + u" ist zu groß für eine Senderliste"_s;
        return false;
    }
    // Latin-1 maps each byte to one character, so decoding cannot fail.
    const QString text = QString::fromLatin1(f.readAll());
    const QList<QStringView> pieces = QStringView(text).split(u'\n');
    if (pieces.size() < 3) {
        *error = path + u" ist keine Senderliste (zu wenige Zeilen)"_s;
        return false;
    }
    // The first field is the revision and the second, kept untrimmed, the date; any further fields
    // are not kept.
    const QStringList header = trimBlanks(pieces.at(0).toString()).split(kSep);
    list->revision = trimBlanks(header.at(0));
    list->datum = header.size() > 1 ? header.at(1) : QString();
    if (list->revision.isEmpty() || list->revision.contains(u' ')) {
        *error = path + u": Kopfzeile ohne Revision"_s;
        return false;
    }
    list->lines.clear();
    // Pieces n-2 and n-1 are never read by players: the closing empty line and what
    // follows the last line feed.
    list->lines.reserve(pieces.size() - 3);
    // Example: "H\nA\nB\n\n" splits into H, A, B and two empty pieces; i takes the values 1 and 2,
    // which keeps A and B.
    for (qsizetype i = 1; i + 2 < pieces.size(); ++i) {
        const QStringView piece = pieces.at(i);
        // The number is taken from the text before the first separator, or from the whole line
        // when there is none.
        const qsizetype sep = piece.indexOf(kSep);
        list->lines << PublishedList::Line {
            numberOf((sep < 0 ? piece : piece.left(sep)).toString()), piece.toString()
        };
    }
    return true;
}

QList<ListChange> applyChanges(PublishedList *list, const QList<ListChange> &changes)
{
    // When a number is on several lines, the last of them wins.
    QHash<int, qsizetype> byNr;
    for (qsizetype i = 0; i < list->lines.size(); ++i) {
        if (list->lines.at(i).nr > 0)
            byNr.insert(list->lines.at(i).nr, i);
    }
    QList<ListChange> applied;
    for (const ListChange &c : changes) {
        const auto it = byNr.constFind(c.nr);
        if (it == byNr.constEnd())
            continue;
        QStringList f = list->lines.at(*it).fields();
        if (f.size() < kFields)
            continue;
        switch (c.kind) {
        case ListChange::Kind::Dropped:
            // The result has ten fields: the number followed by nine empty ones.
            f = QStringList { QString::number(c.nr) };
            for (int i = 1; i < kFields; ++i)
                f << QString();
            break;
        case ListChange::Kind::Moved: f[2] = CatalogueConverter::listUpdateAddress(c.after); break;
        case ListChange::Kind::Bitrate: f[7] = CatalogueConverter::mapBitrate(c.after); break;
        }
        list->lines[*it].text = f.join(kSep);
        // Several changes to one number apply in order, each to the text the previous change left.
        applied << c;
    }
    return applied;
}

QByteArray listFileBytes(const PublishedList &list)
{
    QString body;
    int stationLines = 0;
    for (const PublishedList::Line &l : list.lines) {
        body += l.text + u'\n';
        // Every line is counted, numbered or not.
        ++stationLines;
    }
    // This adds the closing empty line after the last line.
    body += u'\n';
    const QByteArray bodyBytes = body.toLatin1();
    const QString header = list.revision + kSep + list.datum
            + ListUpdateCheck::headerFields(stationLines, bodyBytes) + u'\n';
    return header.toLatin1() + bodyBytes;
}

QString nextRevision(const QString &current, const QDateTime &now)
{
    QString next = now.toUTC().toString(u"yyyyMMddHHmmss"_s);
    // Two revisions in the same second would otherwise be equal.
    if (next == current)
        next += u"b"_s;
    return next;
}

bool publishList(const QString &path, PublishedList list, const QDateTime &now, QString *error)
{
    // list is a copy, so the caller's revision and date stay as they were.
    list.revision = nextRevision(list.revision, now);
    list.datum = now.toUTC().toString(u"dd.MM.yyyy"_s);
    const QByteArray bytes = listFileBytes(list);
    // QSaveFile writes a temporary file in the same folder and renames it over the old.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        *error = path + u" nicht geschrieben: "_s + out.errorString();
        return false;
    }
    // After the rename, the new file is set to owner read-write and read-only for everyone else.
    QFile::setPermissions(
            path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}
