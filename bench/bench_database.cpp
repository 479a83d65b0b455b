// Times the station list statements on the shipped catalogue: open, query, read every
// row, close, as the program does for each list fill. Beside each figure stands the
// same statement run by the sqlite3 command-line program in this run (baseline; its
// figure includes starting the process, shown on its own line as "sqlite3 start").
// The command-line program has neither the German collation nor the umlaut folding,
// so its statements use COLLATE NOCASE and LIKE: the same rows, simpler rules.
//
//   bench_database [catalogue.ksl] [runs]
#include "StationDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

double medianMs(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

double timeOurs(int runs, const std::function<int()> &op, int *rows)
{
    QList<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        *rows = op();
        t << timer.nsecsElapsed() / 1e6;
    }
    return medianMs(t);
}

double timeCli(int runs, const QString &db, const QString &sql, int *rows)
{
    QList<double> t;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QElapsedTimer timer;
        timer.start();
        p.start(u"sqlite3"_s, { u"-readonly"_s, db, sql });
        p.waitForFinished(30000);
        t << timer.nsecsElapsed() / 1e6;
        *rows = int(p.readAllStandardOutput().count('\n'));
    }
    return medianMs(t);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString db = args.size() > 1 ? args.at(1) : QStringLiteral(KESTRUNE_DEFAULT_DB);
    const int runs = args.size() > 2 ? args.at(2).toInt() : 31;
    QTextStream out(stdout);

    StationDatabase stations(db);
    const QString cols = u"SELECT senderurl, sendername, nr, bitrate, land, genre, favorit, "
                         "beschreibung, bewertung FROM liste "_s;
    struct Case {
        QString name;
        std::function<int()> ours;
        QString cliSql;
    };
    const QList<Case> cases = {
        { u"full list"_s, [&] { return int(stations.fullList().rows.size()); },
                cols + u"WHERE sendername <> '' ORDER BY sendername COLLATE NOCASE"_s },
        { u"filter Bitrate > 127"_s,
                [&] {
                    return int(
                            stations.filterList(StationDatabase::Filter::Bitrate127).rows.size());
                },
                cols + u"WHERE bitrate > '127' ORDER BY sendername COLLATE NOCASE"_s },
        { u"sort Abspielhäufigkeit"_s,
                [&] {
                    return int(
                            stations.sortedList(StationDatabase::SortField::Counter).rows.size());
                },
                cols + u"WHERE sendername <> '' ORDER BY counter DESC, sendername COLLATE NOCASE"_s },
        { u"search \"ra\""_s, [&] { return int(stations.searchList(u"ra"_s).rows.size()); },
                cols
                        + u"WHERE sendername LIKE '%ra%' OR genre LIKE '%ra%' OR ort LIKE '%ra%' "
                          "OR beschreibung LIKE '%ra%' ORDER BY sendername COLLATE NOCASE"_s },
    };

    out << "Station database statements on " << db << ", median of " << runs << " runs\n";
    out << u"%1 %2 %3 %4 %5\n"_s.arg(u"statement"_s, -24)
                    .arg(u"kestrune ms"_s, 12)
                    .arg(u"sqlite3 ms"_s, 12)
                    .arg(u"ratio"_s, 7)
                    .arg(u"rows (ours/sqlite3)"_s, 20);
    int startRows = 0;
    const double start = timeCli(runs, db, u"SELECT 1"_s, &startRows);
    for (const Case &c : cases) {
        int ourRows = 0, cliRows = 0;
        timeOurs(3, c.ours, &ourRows); // warm the page cache
        const double ours = timeOurs(runs, c.ours, &ourRows);
        const double cli = timeCli(runs, db, c.cliSql, &cliRows);
        out << u"%1 %2 %3 %4 %5\n"_s.arg(c.name, -24)
                        .arg(ours, 12, 'f', 2)
                        .arg(cli, 12, 'f', 2)
                        .arg(cli > 0 ? ours / cli : 0.0, 7, 'f', 2)
                        .arg(u"%1/%2"_s.arg(ourRows).arg(cliRows), 20);
    }
    out << u"%1 %2 %3\n"_s.arg(u"sqlite3 start"_s, -24).arg(QString(), 12).arg(start, 12, 'f', 2);
    return 0;
}
