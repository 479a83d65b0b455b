// Times a full station-list update as the list update button runs it: the file of
// 8000 station lines downloaded from a local server, read, written in one transaction,
// the list refilled, with the status window on screen. Beside it stands the baseline:
// the same 8000 row updates and the revision written with bare SQLite in one
// transaction on a copy of the same database. It also counts how often the status
// window repainted while the update ran.
//
//   bench_list_update [catalogue.ksl] [runs]
#include "../tests/audio/FixtureServer.h"
#include "ListUpdateFile.h"
#include "MessageBox.h"
#include "NetProxy.h"
#include "OnlineServices.h"
#include "StationDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <algorithm>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Sorts a copy and takes the element at index size/2, so for an even count it takes the upper of
// the two middle values (4 values give index 2); an empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

// 8000 station lines in the list file's format, numbered 1..8000.
std::string listFile(const char *revision)
{
    const std::string s = "\xB2"; // the field separator in Latin-1
    // The first line holds the revision and a second header field; the revision is also put into
    // every station name, so each run changes all 8000 rows.
    std::string out = std::string(revision) + s + "01.01.2030\n";
    for (int nr = 1; nr <= 8000; ++nr) {
        const std::string n = std::to_string(nr);
        // Ten fields per line, in the order nr, name, stream URL, genre, country, city, language,
        // bitrate, web link, image. These are the fields that bareSqlite binds, with nr going to
        // the WHERE clause.
        out += n + s + "Sender " + n + " " + revision + s + "http://stream.example/" + n + s
                + "Rock,Pop" + s + "GER" + s + "Berlin" + s + "ger" + s + "128" + s
                + "https://web.example/" + n + s + "https://web.example/" + n + ".png\n";
    }
    return out + "\n";
}

// Counts the paint events of the status window.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // The filter is installed on the application, so it sees every object's events and picks the
    // status window by its object name. It returns false, so the paint still reaches the window;
    // the filter only counts.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == u"frmStatus")
            ++paints;
        return false;
    }
};

// The baseline times only the transaction. The timer starts after the open and stops after COMMIT,
// before the close.
double bareSqlite(const QString &path, const ListUpdateFile &file)
{
    sqlite3 *db = nullptr;
    // Works on its own copy, bare.ksl, so the baseline never writes to the database that the
    // button updates.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QElapsedTimer t;
    t.start();
    // BEGIN IMMEDIATE takes the write lock at once, and all 8000 updates plus the revision write
    // commit together.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *u = nullptr;
    sqlite3_prepare_v2(db,
            "UPDATE liste SET SenderName = ?, SenderUrl = ?, Genre = ?, Land = ?, Ort = ?,"
            " Sprache = ?, standard = 1, Bitrate = ?, SenderLink = ?, SenderBild = ? WHERE Nr = ?",
            -1, &u, nullptr);
    // One prepared statement serves every row, reset after each step. Texts go to placeholders 1
    // to 9 in the order of the SET list, and nr goes to placeholder 10.
    for (const StationDatabase::CatalogueRow &r : file.rows) {
        const QStringView texts[] = { r.SenderName, r.SenderUrl, r.Genre, r.Land, r.Ort, r.Sprache,
            r.Bitrate, r.SenderLink, r.SenderBild };
        for (int i = 0; i < 9; ++i) {
            const QByteArray b = texts[i].toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because b is destroyed
            // at the end of each iteration.
            sqlite3_bind_text(u, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(u, 10, r.nr);
        sqlite3_step(u);
        sqlite3_reset(u);
    }
    sqlite3_finalize(u);
    // The revision values are fixed texts, because only the cost of the write is measured.
    sqlite3_exec(
            db, "UPDATE einstellungen SET Revision = 'x', Datum = 'y'", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = t.nsecsElapsed() / 1e6;
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Runs headless with the offscreen platform unless the caller already set a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString catalogue = args.value(1, QStringLiteral(KESTRUNE_DEFAULT_DB));
    const int runs = args.value(2, u"7"_s).toInt();
    NetProxy::set({ true, {} });
    // Every message box is answered with kOk, so no dialog waits for a user during the run.
    MessageBox::setHandler([](const MessageBox::Request &) { return MessageBox::kOk; });

    test::FixtureServer server;
    std::string body;
    // The route captures body by reference, so each run serves that run's new file without
    // registering the route again. Content-Length is taken from the current body size.
    server.route("/listupdate.txt", [&](const auto &, auto &c) {
        c.send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                + body);
    });
    QTemporaryDir dir;
    const QString ours = dir.filePath(u"ours.ksl"_s);
    const QString bare = dir.filePath(u"bare.ksl"_s);
    // Both copies start from the same catalogue. The owner read/write mode is set so that both can
    // be written, whatever mode the source file had.
    for (const QString &path : { ours, bare }) {
        QFile::copy(catalogue, path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    AppPaths paths = AppPaths::compute(
            dir.path(), dir.path(), u"/usr/lib"_s, QString::fromStdString(server.url("")));
    StationDatabase db(ours);
    QWidget main;
    // The main window is given a size and shown, so the status window paints while the update
    // runs.
    main.resize(762, 665);
    main.show();
    QToolButton *b[5];
    // OnlineServices takes five buttons. The benchmark presses none of them and calls the click
    // handler directly.
    for (QToolButton *&button : b)
        button = new QToolButton(&main);
    OnlineServices services(
            &main, { b[0], b[1], b[2], b[3], b[4] }, db, paths,
            QString::fromStdString(server.url("")), [] { return QString(); }, [] {});
    PaintCounter counter;
    app.installEventFilter(&counter);

    QList<double> oursMs, bareMs, paintRates;
    for (int i = 0; i < runs; ++i) {
        const std::string revision = "rev" + std::to_string(i);
        body = listFile(revision.c_str());
        // The paint count is reset per run, so each rate covers only that run's update.
        counter.paints = 0;
        QElapsedTimer t;
        t.start();
        services.MyButton3_Click();
        const double ms = t.nsecsElapsed() / 1e6;
        oursMs << ms;
        // Paints per second of the timed call: 30 paints in 1500 ms give 20.
        paintRates << counter.paints * 1000.0 / ms;
        // The same body is decoded as Latin-1 and parsed, so the bare baseline writes exactly the
        // rows the button wrote.
        const ListUpdateFile file =
                parseListUpdateFile(QString::fromLatin1(body.data(), qsizetype(body.size())));
        // Row 8000 must carry this run's revision in its name. Otherwise the timed call did not
        // write the list, and the figures would mean nothing.
        if (file.rows.size() != 8000
                || db.loadStation(8000)->SenderName
                        != QString::fromStdString("Sender 8000 " + revision)) {
            QTextStream(stderr) << "the update did not write the 8000 rows\n";
            return 1;
        }
        bareMs << bareSqlite(bare, file);
    }
    QTextStream out(stdout);
    out << "Station-list update of 8000 lines on a copy of " << catalogue << ", median of " << runs
        << " runs\n";
    out << "what                                  ms\n";
    out << QStringLiteral("list update button (download+write) %1\n")
                    .arg(median(oursMs), 8, 'f', 1);
    out << QStringLiteral("bare SQLite, one transaction        %1\n")
                    .arg(median(bareMs), 8, 'f', 1);
    // This is the ratio of the two medians, not the median of the per-run ratios.
    out << QStringLiteral("ratio                               %1\n")
                    .arg(median(oursMs) / median(bareMs), 8, 'f', 2);
    out << QStringLiteral("status window repaints a second     %1\n")
                    .arg(median(paintRates), 8, 'f', 1);
    out << "goal: ratio at most 2, at least 10 repaints a second\n";
    return 0;
}
