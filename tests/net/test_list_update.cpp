// The station-list update: the file's rules, and the whole update against a server of
// our own and a station database in a temporary folder.
#include "../audio/FixtureServer.h"
#include "CatalogueConverter.h"
#include "FixtureDb.h"
#include "ListUpdate.h"
#include "ListUpdateFile.h"
#include "MessageBox.h"
#include "NetProxy.h"
#include "StationDatabase.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <QThread>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#ifdef KESTRUNE_SERVER_BIN
#include "../server/ServerProcess.h"
#endif

using namespace Qt::StringLiterals;

namespace {

// Latin-1 bytes of a text written with "²" and umlauts.
std::string latin1(const QString &text)
{
    return text.toLatin1().toStdString();
}

QString stationLine(int nr, const QString &name)
{
    return QString::number(nr) + u"²"_s + name + u"²http://s/"_s + QString::number(nr)
            + u"²Rock²GER²Berlin²ger²128²https://web/²bild.png"_s;
}

TEST(ListUpdateFile, LinesFieldsAndWhatIsSkipped)
{
    const QString text = u" 20270101 ² 01.01.2027 ²frei\n"_s // header: revision trimmed, date as is
            + stationLine(17, u"  Radio  Eins  "_s) + u"²extra²felder\n"_s
            + u"\n"_s // empty: skipped, not counted
            + u"   \n"_s + u"²Name ohne Nummer\n"_s // no number: skipped, not counted
            + u"8001²Eigener Sender²http://x²²²²²²²\n"_s // own station: never touched
            + u"0²Null²u²g²l²o²s²b²w²p\n"_s + u"12a²Text²u²g²l²o²s²b²w²p\n"_s
            + u"5²Zu wenig²Felder\n"_s + u"9000²Zu gross²u²g²l²o²s²b²w²p\n"_s
            + stationLine(3, u"Drei"_s) + u"\n"_s + stationLine(4, u"Nie gelesen"_s)
            + u"\n"_s; // piece n-2: never read
    // parseListUpdateFile works on the whole text in memory and reports a failure through the
    // error field, not by throwing.
    const ListUpdateFile f = parseListUpdateFile(text);
    ASSERT_EQ(f.error, ListUpdateFile::Error::None);
    // Only the revision is trimmed. The date keeps its blanks, and the header's third field is not
    // asserted.
    EXPECT_EQ(f.revision, QStringLiteral("20270101"));
    EXPECT_EQ(f.datum, QStringLiteral(" 01.01.2027 "));
    EXPECT_EQ(f.lineCount, 10);
    ASSERT_EQ(f.rows.size(), 2);
    EXPECT_EQ(f.rows[0].nr, 17);
    EXPECT_EQ(f.rows[0].SenderName, QStringLiteral("Radio  Eins")) << "inner blanks stay";
    EXPECT_EQ(f.rows[0].SenderBild, QStringLiteral("bild.png")) << "extra fields are ignored";
    EXPECT_EQ(f.rows[1].nr, 3);
    EXPECT_EQ(f.lineOf, QList<int>({ 1, 10 }));
    // Five refused lines: the own station 8001, the number 0, "12a", a line with three fields and
    // 9000.
    EXPECT_EQ(f.skipped, 5) << "own station, 0, 12a, too few fields, 9000";

    // Each body is judged by its error alone. Two pieces fail before the header is read, and an
    // empty revision or a page of markup fails on the revision. Three pieces pass even though no
    // station line follows.
    const std::pair<const char16_t *, ListUpdateFile::Error> errors[] = {
        { u"rev²datum\n", ListUpdateFile::Error::TooFewLines },
        { u"²datum\n\n", ListUpdateFile::Error::BadRevision },
        { u"<!DOCTYPE html>\n<html>\n</html>\n", ListUpdateFile::Error::BadRevision },
        { u"rev\n\n", ListUpdateFile::Error::None }, // three pieces: only the header is read
    };
    for (const auto &[t, error] : errors)
        EXPECT_EQ(parseListUpdateFile(QString::fromUtf16(t)).error, error)
                << QString::fromUtf16(t).toStdString();
}

// Each test gets a fresh database in a temporary folder and a local server whose answers the test
// queues with serve(). It also gets an updater that targets this server and whose four hooks only
// record what they are given.
class ListUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetProxy::set({ true, {} });
        // Station 3 carries values that the tests later read back as Favorit true and Counter 5,
        // so an update can be seen to keep them. Number 8001 is an own station, and 18 appears in
        // no good file, so it must keep its name.
        ASSERT_TRUE(writeFixtureDb(dbPath(),
                { { 3, QStringLiteral("Alt Drei"), QStringLiteral("http://alt/3"),
                          QStringLiteral("Pop"), QStringLiteral("064"), QStringLiteral("AUT"),
                          QString(), QVariant(), true, 5, 4, QVariant(), true },
                        { 17, QStringLiteral("Alt 17"), QStringLiteral("http://alt/17") },
                        { 18, QStringLiteral("Bleibt"), QStringLiteral("http://alt/18") },
                        { 8001, QStringLiteral("Mein Sender"), QStringLiteral("http://own/1"),
                                QString(), QString(), QString(), QString(), QVariant(), false } }));
        // Every message box is recorded and answered with OK, so no dialog blocks the test and
        // each test can count and read the messages.
        MessageBox::setHandler([this](const MessageBox::Request &r) {
            messages << r;
            return MessageBox::kOk;
        });
        // The route runs on the server's thread, so the queue it reads is shared with the test
        // thread only under mutex.
        server.route("/listupdate.txt", [this](const auto &, auto &c) {
            std::string content;
            int status = 200;
            {
                std::lock_guard lock(mutex);
                // The n-th request takes the n-th queued body and status. Past the end, the last
                // body is repeated with status 200, so serve() needs at least one body. A single
                // body thus also answers a second fetch.
                const int n = served++;
                content = n < int(bodies.size()) ? bodies[std::size_t(n)] : bodies.back();
                status = n < int(statuses.size()) ? statuses[std::size_t(n)] : 200;
            }
            // The header promises 9000 bytes but only four follow, and the connection is then held
            // open. The updater must give up on its own instead of waiting for the rest.
            if (content == "stall") {
                c.send("HTTP/1.0 200 OK\r\nContent-Length: 9000\r\n\r\nrev\n");
                c.hold();
                return;
            }
            c.send("HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: "
                    + std::to_string(content.size()) + "\r\n\r\n" + content);
        });
        // The hooks are bound in order. The first two receive status texts, and the second is
        // marked with "|closes". The third is recorded as "|unloaded", and the fourth counts
        // refills. Tests read the order of calls from statusTexts.
        updater = std::make_unique<ListUpdater>(db,
                QString::fromStdString(server.url("/listupdate.txt")),
                ListUpdater::Hooks {
                        [this](const QString &t) { statusTexts << t; },
                        [this](const QString &t) { statusTexts << t + u"|closes"_s; },
                        [this] { statusTexts << u"|unloaded"_s; },
                        [this] { ++refills; },
                });
        updater->setLimits({ 1000, 1500, 1024 * 1024 });
    }
    // The handler captures this fixture, so it is cleared before the fixture goes away.
    void TearDown() override { MessageBox::setHandler({}); }

    // Must name the same file that the db member was built on, since writeFixtureDb fills the file
    // that db then reads.
    QString dbPath() const { return dir.filePath(QStringLiteral("list.ksl")); }
    // Replaces the queue and restarts the request count under the same mutex the route takes, so a
    // request never sees half a change.
    void serve(std::vector<std::string> b, std::vector<int> s = {})
    {
        std::lock_guard lock(mutex);
        bodies = std::move(b);
        statuses = std::move(s);
        served = 0;
    }
    // Header, rows 17 and 3, then "\n\n". The two trailing newlines give the two pieces that the
    // parser leaves unread, so both station lines are applied.
    static std::string goodFile(const char *revision = "20270101")
    {
        return latin1(QString::fromLatin1(revision) + u"²02.01.2027\n"_s
                + stationLine(17, u"Neu Siebzehn"_s) + u"\n"_s + stationLine(3, u"Neu Drei äöü"_s)
                + u"\n\n"_s);
    }
    // Dereferences the loaded station, so the number must exist in the database.
    QString name(int nr) { return db.loadStation(qint16(nr))->SenderName; }

    // Members are built in declaration order. The folder must exist before db's initializer asks
    // it for a path.
    QTemporaryDir dir;
    StationDatabase db { dir.filePath(QStringLiteral("list.ksl")) };
    test::FixtureServer server;
    std::mutex mutex;
    std::vector<std::string> bodies;
    std::vector<int> statuses;
    int served = 0;
    std::unique_ptr<ListUpdater> updater;
    QList<MessageBox::Request> messages;
    QStringList statusTexts;
    int refills = 0;
};

TEST_F(ListUpdateTest, AGoodFileRewritesTheNamedRowsAndKeepsTheRest)
{
    serve({ goodFile() });
    // Rows 17 and 3 are rewritten. Rows 18 and 8001 are not in the file and stay as they were.
    ASSERT_TRUE(updater->ListUpdate());
    EXPECT_EQ(name(17), QStringLiteral("Neu Siebzehn"));
    const Station three = *db.loadStation(3);
    EXPECT_EQ(three.SenderName, QStringLiteral("Neu Drei äöü")) << "Latin-1 read right";
    EXPECT_EQ(three.Land, QStringLiteral("GER"));
    EXPECT_EQ(three.SenderLink, QStringLiteral("https://web/"));
    // The file rewrites the listed fields. Favorit and Counter on row 3 keep the values from the
    // fixture.
    EXPECT_TRUE(three.Favorit) << "the user's own data of the row stay";
    EXPECT_EQ(three.Counter, 5);
    EXPECT_EQ(name(18), QStringLiteral("Bleibt"));
    EXPECT_EQ(name(8001), QStringLiteral("Mein Sender"));
    EXPECT_EQ(db.readSettings()->Revision, QStringLiteral("20270101"));
    EXPECT_EQ(db.readSettings()->Datum, QStringLiteral("02.01.2027"));
    // One call of the fourth hook follows a successful write. The failure tests below expect none.
    EXPECT_EQ(refills, 1);
    // The first status text opens the connection. "2 von 2" is the progress of the two station
    // lines. The last text goes through the closing hook.
    EXPECT_EQ(statusTexts.first(), QStringLiteral("\nVerbindung herstellen ..."));
    EXPECT_TRUE(statusTexts.contains(QStringLiteral("\nListe einlesen 2 von 2")));
    EXPECT_EQ(statusTexts.last(), QStringLiteral("\nListen-Update fertig ...|closes"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Die Senderliste wurde erfolgreich aktualisiert."));

    messages.clear();
    // The stored revision now equals the file's, so the second run writes nothing. It ends with
    // the message that there is no new update, and the unload hook is the last one called.
    ASSERT_TRUE(updater->ListUpdate()) << "the same revision again";
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
            QStringLiteral("Momentan ist kein neues Update der Senderliste vorhanden."));
    EXPECT_EQ(statusTexts.last(), QStringLiteral("|unloaded")) << "the status window goes first";
}

TEST_F(ListUpdateTest, BadLinesAreSkippedAndCounted)
{
    // Three skipped lines make the 3 in the message: 8001 (own station), 42 (no such row) and
    // "5²zu²wenig" (too few fields). The empty line and the lone "²" have no number and are not
    // counted. Row 18's name arrives trimmed.
    serve({ latin1(u"neu²03.01.2027\n"_s + stationLine(17, u"Siebzehn"_s) + u"\n"_s
            + stationLine(8001, u"Fremd"_s) + u"\n"_s + stationLine(42, u"Gibt es nicht"_s)
            + u"\n5²zu²wenig\n\n²\n"_s + stationLine(18, u"  Achtzehn  "_s) + u"\n\n"_s) });
    ASSERT_TRUE(updater->ListUpdate());
    EXPECT_EQ(name(17), QStringLiteral("Siebzehn"));
    EXPECT_EQ(name(18), QStringLiteral("Achtzehn"));
    EXPECT_EQ(name(8001), QStringLiteral("Mein Sender")) << "own stations are never touched";
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
            QStringLiteral(
                    "Die Senderliste wurde erfolgreich aktualisiert.\n\n3 Zeilen der Datei "
                    "wurden übersprungen, weil sie keinen Sender der Senderliste beschreiben."));
}

TEST_F(ListUpdateTest, WhatIsNoListChangesNothing)
{
    // The 200 filler characters make the page longer than 99 bytes. A 99-byte answer causes a
    // second fetch, so this page goes on to the parser.
    const std::string html =
            "<!DOCTYPE html>\n<html><body>" + std::string(200, 'x') + "</body></html>\n\n";
    struct Case {
        const char *what;
        std::vector<std::string> bodies;
        std::vector<int> statuses;
        const char *message;
    };
    // A non-200 status fails the download even when the body holds a good file. A 99-byte answer
    // is still 99 bytes when fetched again. An HTML page or a body of two pieces fails in the
    // parser. A stalled answer fails the download.
    const Case cases[] = {
        { "error page, status 500", { html + goodFile() }, { 500, 500 },
                "Fehler beim Download der Senderliste!" },
        { "error page, status 200", { html }, { 200 },
                "Fehler beim Auslesen der Listenupdatedatei!" },
        { "too short twice", { std::string(99, 'x') }, {},
                "Fehler beim Download der Senderliste!" },
        { "two lines", { std::string(120, 'x') + "\n" }, {},
                "Fehler beim Auslesen der Listenupdatedatei!" },
        { "a stall", { "stall" }, {}, "Fehler beim Download der Senderliste!" },
    };
    // The fixture is not rebuilt between cases. So each case checks that neither it nor any before
    // it changed row 17 or the stored revision "7".
    for (const Case &c : cases) {
        serve(c.bodies, c.statuses);
        messages.clear();
        statusTexts.clear();
        EXPECT_FALSE(updater->ListUpdate()) << c.what;
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message)) << c.what;
        EXPECT_EQ(statusTexts.last(), QStringLiteral("|unloaded")) << c.what;
        EXPECT_EQ(name(17), QStringLiteral("Alt 17")) << c.what;
        EXPECT_EQ(db.readSettings()->Revision, QStringLiteral("7")) << c.what;
    }
    // No refill hook ran for any failed update.
    EXPECT_EQ(refills, 0);
}

TEST_F(ListUpdateTest, A99ByteAnswerIsFetchedOnceMore)
{
    // The first answer is 99 bytes and the second is the good file. One update must therefore make
    // two requests and apply the second answer.
    serve({ std::string(99, 'x'), goodFile() });
    ASSERT_TRUE(updater->ListUpdate());
    EXPECT_EQ(server.hits("/listupdate.txt"), 2);
    EXPECT_EQ(name(17), QStringLiteral("Neu Siebzehn"));
}

TEST_F(ListUpdateTest, AWriteThatFailsPartWayChangesNothing)
{
    // goodFile lists row 17 before row 3. The update has already changed row 17 when the trigger
    // on row 3 aborts it.
    serve({ goodFile() }); // row 17 first, then row 3
    {
        // A separate connection named "t" adds the trigger. Its scope closes the handle before
        // removeDatabase, which Qt expects to find no live handle.
        QSqlDatabase sql =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
        sql.setDatabaseName(dbPath());
        ASSERT_TRUE(sql.open());
        // RAISE(ABORT) makes any update of row 3 fail with the message 'kaputt'.
        ASSERT_TRUE(QSqlQuery(sql).exec(
                QStringLiteral("CREATE TRIGGER broken BEFORE UPDATE ON liste WHEN NEW.Nr = 3"
                               " BEGIN SELECT RAISE(ABORT, 'kaputt'); END")));
        sql.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("t"));
    EXPECT_FALSE(updater->ListUpdate());
    // Row 17 shows the old name again, so the update's writes were undone together.
    EXPECT_EQ(name(17), QStringLiteral("Alt 17")) << "the row written before the failure is back";
    EXPECT_EQ(db.readSettings()->Revision, QStringLiteral("7"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
            QStringLiteral("Die Senderliste konnte nicht gespeichert werden: Die Senderliste ist "
                           "nicht beschreibbar. Sie bleibt, wie sie war."));
    EXPECT_EQ(refills, 0);
}

TEST_F(ListUpdateTest, TheWindowGoesOnWhileLinesAreWritten)
{
    // 200 lines all name row 17, so the last one, "Name 199", is the name that must remain.
    QString content = u"rev2²04.01.2027\n"_s;
    for (int i = 0; i < 200; ++i)
        content += stationLine(17, u"Name "_s + QString::number(i)) + u"\n"_s;
    serve({ latin1(content + u"\n"_s) });
    // With an interval of 0, every line reports progress, which makes the 200 progress texts
    // below.
    updater->setProgressInterval(0);
    int ticksDuringUpdate = 0;
    bool updating = false;
    QTimer tick;
    // A zero-interval timer fires only when the event loop runs. Ticks are counted only while
    // ListUpdate is running, so a count above zero shows that the update let events through.
    QObject::connect(&tick, &QTimer::timeout, [&] { ticksDuringUpdate += updating; });
    tick.start(0);
    updating = true;
    ASSERT_TRUE(updater->ListUpdate());
    updating = false;
    EXPECT_GT(ticksDuringUpdate, 0) << "events are processed during the update";
    const QStringList progress = statusTexts.filter(QStringLiteral("Liste einlesen"));
    EXPECT_EQ(progress.size(), 200);
    EXPECT_EQ(progress.last(), QStringLiteral("\nListe einlesen 200 von 200"));
    EXPECT_EQ(name(17), QStringLiteral("Name 199"));
}

} // namespace

#ifdef KESTRUNE_SERVER_BIN
namespace {

// Builds a real list file from three stations and serves it through the service process. First two
// damaged copies are served, then the whole file. Only the whole file may change the database.
TEST_F(ListUpdateTest, AFileCutShortIsNeverAppliedAndTheWholeOneIsThen)
{
    // The catalogue step writes the file with its check; the service serves it as it
    // lies in its root, here cut in the middle of a line as a copy that stopped.
    QTemporaryDir work;
    // A TSV file with a header row and three stations, each with a long name, is the input of the
    // catalogue step.
    const QString tsv = work.filePath(u"stations.tsv"_s);
    {
        QFile f(tsv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("name\turl\ttags\tcountrycode\tstate\tlanguage\tbitrate\thomepage\tfavicon"
                "\tsource_id\n");
        for (int i = 1; i <= 3; ++i)
            f.write(QStringLiteral("Neuer Sender Nummer %1 mit langem Namen\thttp://neu/%1\tpop\tDE"
                                   "\tBerlin\tGerman\t128\thttp://neu\thttp://neu/logo.png\tx\n")
                            .arg(i)
                            .toUtf8());
    }
    QTemporaryDir root;
    const QString list = root.filePath(u"listupdate.txt"_s);
    // The list file is written into the folder the service will serve from.
    ASSERT_TRUE(CatalogueConverter::build(tsv, work.filePath(u"listdefault.ksl"_s),
            { u"20270301"_s, u"01.03.2027"_s, QString(), list }, nullptr, nullptr));
    const QByteArray whole = fileBytes(list);
    // The header is cut at the first newline and split at byte 0xB2, the Latin-1 form of the "²"
    // separator.
    const QList<QByteArray> header = whole.left(whole.indexOf('\n')).split('\xB2');
    ASSERT_EQ(header.size(), 4) << "revision, date, count, checksum";
    EXPECT_EQ(header[2], "3");
    ServerProcess service;
    // The service serves what it has read; SIGHUP has it read the file at once.
    auto writeRoot = [&](const QByteArray &bytes) {
        {
            QFile f(list);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        // After each rewrite the service is told to reload, so it serves the new bytes.
        service.signal(SIGHUP);
        QElapsedTimer waited;
        waited.start();
        // Polls every 50 ms, for at most 10 seconds, until the served body equals the written
        // bytes. The assertion below then fails if it never does.
        while (httpGet(service.url("/listupdate.txt")).body != bytes && waited.elapsed() < 10000)
            QThread::msleep(50);
        ASSERT_EQ(httpGet(service.url("/listupdate.txt")).body, bytes) << "served as written";
    };
    ASSERT_TRUE(service.start(root.path()));
    // The fixture's updater is replaced by one that targets the service. Its status hooks do
    // nothing, and its refill hook still counts.
    updater = std::make_unique<ListUpdater>(db, service.url("/listupdate.txt"),
            ListUpdater::Hooks { [](const QString &) {}, [](const QString &) {}, [] {},
                    [this] { ++refills; } });

    // The first cut ends three bytes into "Nummer 3", inside the last station line. The second
    // searches backwards from three bytes before the end, so the trailing newlines are passed over
    // and the cut ends where the last line starts.
    const QByteArray cuts[] = { whole.left(whole.lastIndexOf("Nummer 3") + 3), // mid-line
        whole.left(whole.lastIndexOf('\n', whole.size() - 3) + 1) }; // a whole line missing
    // Each cut must fail in the parser, store no revision and leave row 3 with its fixture name.
    for (const QByteArray &cut : cuts) {
        writeRoot(cut);
        messages.clear();
        EXPECT_FALSE(updater->ListUpdate());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, u"Fehler beim Auslesen der Listenupdatedatei!"_s);
        EXPECT_EQ(db.readSettings()->Revision, u"7"_s) << "the revision is not stored";
        EXPECT_EQ(name(3), u"Alt Drei"_s) << "no line is applied";
    }
    EXPECT_EQ(refills, 0);

    // The whole file is applied, and row 3 takes the new station's name.
    writeRoot(whole);
    messages.clear();
    EXPECT_TRUE(updater->ListUpdate());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().text.startsWith(u"Die Senderliste wurde erfolgreich aktualisiert."_s))
            << messages.last().text.toStdString();
    EXPECT_EQ(db.readSettings()->Revision, u"20270301"_s);
    EXPECT_EQ(name(3), u"Neuer Sender Nummer 3 mit langem Namen"_s);

    // Older players read only revision and date from such a header.
    const ListUpdateFile older = parseListUpdateFile(QString::fromLatin1(whole));
    EXPECT_EQ(older.revision, u"20270301"_s);
    EXPECT_EQ(older.datum, u"01.03.2027"_s);
}

} // namespace
#endif
