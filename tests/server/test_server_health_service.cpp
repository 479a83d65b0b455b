// The station check through the program: the commands, fault reports from the running
// service put first, the operator's page, and a player that updates from the healed
// list and keeps its favourites.
#include "FixtureDb.h"
#include "ListPublisher.h"
#include "ListUpdate.h"
#include "MessageBox.h"
#include "NetProxy.h"
#include "ServerProcess.h"
#include "StationDatabase.h"
#include "StationFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QByteArray out, err;
};

ProgramRun program(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KESTRUNE_SERVER_BIN), args);
    ProgramRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

class HealthServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        PublishedList list;
        list.revision = u"20260822"_s;
        list.datum = u"22.08.2026"_s;
        const auto add = [&](int nr, const QString &name, const std::string &url,
                                 const QString &rate) {
            list.lines << PublishedList::line(
                    { QString::number(nr), name, QString::fromStdString(url), u"Pop"_s, u"GER"_s,
                            u""_s, u"ger"_s, rate, u""_s, u""_s });
        };
        add(1, u"Gute Welle"_s, f.url("/good"), u"128"_s);
        add(2, u"Tot"_s, f.url("/gone"), u"128"_s);
        add(3, u"Umzug Radio"_s, f.url("/old-permanent"), u"128"_s);
        add(4, u"Falsche Rate"_s, f.url("/wrong-rate"), u"128"_s);
        add(5, u"Wieder da"_s, f.url("/comeback"), u"128"_s);
        QFile out(QDir(root.path()).filePath(u"listupdate.txt"_s));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(listFileBytes(list));
        out.close();
        QFile ini(iniPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Pruefung]\nErlaubteAdressen=127.0.0.1\nHoechstensGestrichenProzent="
                  "100\nHoechstensGeaendertProzent=100\nVerbindungen=1\nVerbindungsfrist="
                  "1\nGesamtfrist=3\n");
    }
    QString iniPath() const { return QDir(root.path()).filePath(u"kestrune-server.ini"_s); }

    test::StationFixtures f;
    QTemporaryDir root;
};

TEST_F(HealthServiceTest, ReportedFirstThenPublishedAndAPlayerKeepsItsFavourites)
{
    ServerProcess service;
    ASSERT_TRUE(service.start(root.path()));

    // A listener reports station 5 from the player.
    const QByteArray report = QUrl::toPercentEncoding(
            u"hoerer@example.org§Wieder da (Nr 5)§"_s + QString::fromStdString(f.url("/comeback")));
    EXPECT_EQ(
            httpGet(service.url("/sender/fehler.html?") + QString::fromLatin1(report)).status, 200);

    const ProgramRun check = program({ u"check"_s, u"--root"_s, root.path() });
    ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
    EXPECT_TRUE(check.out.contains("Geprüft: 5")) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains("Umgezogen: 1"));
    EXPECT_TRUE(check.out.contains("Bitrate korrigiert: 1"));
    const auto requests = f.server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/comeback") << "the reported station first";

    const ProgramRun exported = program({ u"export-changes"_s, u"--root"_s, root.path() });
    ASSERT_EQ(exported.exitCode, 0);
    EXPECT_TRUE(exported.out.contains("umgezogen\t3\t"
            + QByteArray::fromStdString(f.url("/old-permanent")) + '\t'
            + QByteArray::fromStdString(f.url("/new-permanent"))))
            << exported.out.toStdString();
    EXPECT_TRUE(exported.out.contains("bitrate\t4\t128\t64\t"));
    const ProgramRun later = program(
            { u"export-changes"_s, u"--root"_s, root.path(), u"--seit"_s, u"2999-01-01"_s });
    EXPECT_EQ(later.out, "# art\tnr\talt\tneu\tname\tzeit\n");
    EXPECT_EQ(program({ u"export-changes"_s, u"--root"_s, root.path(), u"--seit"_s, u"gestern"_s })
                      .exitCode,
            2);

    // The service takes the new revision within seconds; a player updates from it.
    ASSERT_TRUE(service.waitForLog("listupdate.txt neu geladen"));
    QTemporaryDir playerDir;
    const QString dbPath = playerDir.filePath(u"list.ksl"_s);
    QList<FixtureStation> rows;
    for (int nr = 1; nr <= 5; ++nr) {
        FixtureStation s { nr, u"Alt"_s, u"http://alt/"_s + QString::number(nr) };
        s.favorit = nr == 3 || nr == 4;
        s.bewertung = nr;
        rows << s;
    }
    ASSERT_TRUE(writeFixtureDb(dbPath, rows));
    NetProxy::set({ true, {} });
    MessageBox::setHandler([](const MessageBox::Request &) { return MessageBox::kOk; });
    StationDatabase db(dbPath);
    ListUpdater updater(db, service.url("/listupdate.txt"),
            ListUpdater::Hooks { [](const QString &) {}, [](const QString &) {}, [] {}, [] {} });
    EXPECT_TRUE(updater.ListUpdate());
    MessageBox::setHandler({});
    const Station moved = *db.loadStation(3);
    EXPECT_EQ(moved.SenderUrl.toStdString(), f.url("/new-permanent"));
    EXPECT_TRUE(moved.Favorit) << "the favourite follows the moved station";
    EXPECT_EQ(moved.bewertung, 3);
    const Station corrected = *db.loadStation(4);
    EXPECT_EQ(corrected.Bitrate, u"64"_s) << "064 in the list";
    EXPECT_TRUE(corrected.Favorit);
    EXPECT_NE(db.readSettings()->Revision, u"20260822"_s);

    // The operator's page: from this host, not through a proxy the service does not trust.
    const HttpAnswer status = httpGet(service.url("/status"));
    EXPECT_EQ(status.status, 200);
    EXPECT_TRUE(status.body.contains("Umgezogen")) << status.body.toStdString();
    const QByteArray proxied = rawExchange(service.port(),
            "GET /status HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.9\r\nConnection: "
            "close\r\n\r\n");
    EXPECT_EQ(rawStatus(proxied), 403);
    EXPECT_EQ(service.stop(), 0);
}

TEST_F(HealthServiceTest, StatusOnlyForTheListedClients)
{
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("StatusFuer=192.0.2.1\n");
    ini.close();
    ServerProcess service;
    ASSERT_TRUE(service.start(root.path()));
    EXPECT_EQ(httpGet(service.url("/status")).status, 403);
    EXPECT_EQ(httpGet(service.url("/version.txt")).status, 404) << "the root holds no version file";
    EXPECT_EQ(service.stop(), 0);
}

TEST_F(HealthServiceTest, AServiceStopsWhileItsCheckWaitsForSilentStations)
{
    PublishedList list;
    list.revision = u"1"_s;
    for (int nr = 1; nr <= 40; ++nr)
        list.lines << PublishedList::line(
                { QString::number(nr), u"Still"_s, QString::fromStdString(f.url("/silent")), u""_s,
                        u""_s, u""_s, u""_s, u""_s, u""_s, u""_s });
    {
        QFile out(QDir(root.path()).filePath(u"listupdate.txt"_s));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(listFileBytes(list));
    }
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Pruefung]\nErlaubteAdressen=127.0.0.1\nIntervall=0\nVerbindungen=8\nGesamtfrist="
              "60\n");
    ini.close();
    ServerProcess service;
    ASSERT_TRUE(service.start(root.path()));
    service.signal(SIGUSR1);
    ASSERT_TRUE(service.waitForLog("Senderprüfung beginnt"));
    EXPECT_EQ(httpGet(service.url("/listupdate.txt")).status, 200)
            << "answers while the check waits";
    EXPECT_EQ(service.stop(10000), 0) << "the check is cut, not waited for";
    EXPECT_FALSE(service.stderrText().contains("Senderprüfung fertig"));
}

TEST_F(HealthServiceTest, ReportBeforeAnyRun)
{
    const ProgramRun report = program({ u"report"_s, u"--root"_s, root.path() });
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_TRUE(report.out.contains("Noch keine Senderprüfung gelaufen."))
            << report.out.toStdString();
}

} // namespace
