// Mail that cannot be abused: limits per client, recipient and in all, a bounded
// outbox, relays that refuse or stall, and data that is not kept forever.
#include "ServiceFixture.h"
#include "SmtpSink.h"
#include "URLUtility.h"

#include <QFile>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace {

QByteArray notepad(const QByteArray &address, const QByteArray &notes = "x")
{
    return "sZugang=Tolve73&sMail=" + address + "&sAnfrage=" + notes;
}

TEST_F(ServiceTest, LimitsNotepadsAndFaultReportsPerClientRecipientAndHour)
{
    // Behind a trusted proxy the client is the forwarded address.
    writeIni("[Dienst]\nVertrauteProxys=127.0.0.1\n"
             "[Grenzen]\nProClientStunde=3\nProEmpfaengerStunde=2\nGesamtStunde=5\n");
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    const struct {
        const char *client;
        const char *to;
        long status;
        const char *reason;
    } cases[] = {
        { "203.0.113.1", "r1@x.de", 202, "bestätigen" },
        { "203.0.113.1", "R1@x.de", 202, "bestätigen" },
        { "203.0.113.1", "r1@x.de", 429, "an diese E-Mail-Adresse" },
        { "203.0.113.1", "r2@x.de", 202, "bestätigen" },
        { "203.0.113.1", "r3@x.de", 429, "von Ihrem Anschluss" },
        { "203.0.113.2", "r3@x.de", 202, "bestätigen" },
        { "203.0.113.3", "r4@x.de", 202, "bestätigen" },
        { "203.0.113.4", "r5@x.de", 429, "zu viele Merkzettel an" },
    };
    for (const auto &c : cases) {
        const HttpAnswer a = httpPost(server.url("/sendeMerkzettel.php"), notepad(c.to),
                "application/x-www-form-urlencoded", c.client);
        EXPECT_EQ(a.status, c.status) << c.client << " " << c.to;
        EXPECT_TRUE(QString::fromUtf8(a.body).contains(QString::fromUtf8(c.reason)))
                << c.client << " " << c.to << ": " << a.body.constData();
    }
    // One confirmation mail per address, however often it is asked for.
    EXPECT_EQ(outboxRows(root(),
                      QStringLiteral("SELECT empfaenger, count(*) FROM merkzettel"
                                     " WHERE art = 'bestaetigung' GROUP BY empfaenger COLLATE NOCASE"
                                     " ORDER BY 1")),
            QStringList({ QStringLiteral("r1@x.de | 1"), QStringLiteral("r2@x.de | 1"),
                    QStringLiteral("r3@x.de | 1"), QStringLiteral("r4@x.de | 1") }));

    // Fault reports: the same numbers, counted apart.
    const QString report = QStringLiteral("max@example.de§Radio (Nr 1)§http://x");
    const QString target = server.url("/sender/fehler.html?") + URLUtility::encodeURL_UTF8(report);
    for (long expected : { 200L, 200L, 200L, 429L })
        EXPECT_EQ(httpGet(target).status, expected);
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(ServiceTest, KeepsTheOutboxWithinItsSize)
{
    writeIni("[Dienst]\nMaxAusgangMB=1\n[Grenzen]\nProClientStunde=0\nProEmpfaengerStunde=0\n"
             "GesamtStunde=0\n");
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    // Notes for an address not yet confirmed wait, five at most.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(httpPost(server.url("/sendeMerkzettel.php"), notepad("offen@x.de")).status, 202);
    EXPECT_EQ(outboxRows(root(), QStringLiteral("SELECT count(*) FROM merkzettel"
                                                " WHERE status = 'unbestaetigt'")),
            QStringList({ QStringLiteral("5") }));
    const QByteArray notes(30000, 'n');
    int accepted = 0;
    HttpAnswer last;
    for (int i = 0; i < 80 && last.status != 503; ++i) {
        last = httpPost(server.url("/sendeMerkzettel.php"),
                notepad("r" + QByteArray::number(i) + "@x.de", notes));
        accepted += last.status == 202 ? 1 : 0;
    }
    EXPECT_EQ(last.status, 503);
    EXPECT_TRUE(QString::fromUtf8(last.body).contains(QStringLiteral("später noch einmal")));
    EXPECT_GT(accepted, 10);
    EXPECT_LE(QFileInfo(rootFile("outbox.sqlite")).size(), 1024 * 1024 + 64 * 1024);
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(ServiceTest, MakesARemovedOutboxAnew)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    EXPECT_EQ(httpPost(server.url("/sendeMerkzettel.php"), notepad("a@x.de")).status, 202);
    ASSERT_TRUE(QFile::remove(rootFile("outbox.sqlite")));
    EXPECT_EQ(httpPost(server.url("/sendeMerkzettel.php"), notepad("b@x.de")).status, 202);
    EXPECT_EQ(outboxRows(root(), QStringLiteral("SELECT empfaenger, status FROM merkzettel"
                                                " WHERE art = 'merkzettel'")),
            QStringList({ QStringLiteral("b@x.de | unbestaetigt") }));
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(ServiceTest, ConfirmationLinksExpireAfterADay)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(execOutbox(root(),
            { QStringLiteral("INSERT INTO adressen (empfaenger, token, angefragt) VALUES"
                             " ('spaet@x.de', '%1', '%2')")
                            .arg(token,
                                    QDateTime::currentDateTimeUtc().addSecs(-25 * 3600).toString(
                                            Qt::ISODate)) }));
    const HttpAnswer late = httpPost(server.url("/bestaetigen"), "t=" + token.toLatin1());
    EXPECT_EQ(late.status, 404);
    EXPECT_TRUE(late.body.contains("abgelaufen")) << late.body.constData();
    EXPECT_EQ(httpGet(server.url("/bestaetigen?t=kurz")).status, 400);
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(ServiceTest, GivesUpAtOnceOnAPermanentRefusal)
{
    SmtpSink sink(SmtpSink::Mode::Refuse);
    writeIni("[SMTP]\nRelay=smtp://127.0.0.1:" + QByteArray::number(sink.port())
            + "\nAbsender=dienst@kestrune.example\nStartTLS=false\n");
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    EXPECT_EQ(httpPost(server.url("/sendeMerkzettel.php"), notepad("max@example.de")).status, 202);
    EXPECT_TRUE(waitForRows(root(),
            QStringLiteral("SELECT status, versuche, fehler LIKE 'SMTP 550%' FROM merkzettel"
                           " WHERE art = 'bestaetigung'"),
            { QStringLiteral("fehlgeschlagen | 1 | 1") }))
            << server.stderrText().constData();
    EXPECT_TRUE(server.waitForLog("Mail 2 (Bestätigung) aufgegeben nach 1 Versuch(en)"));
    EXPECT_EQ(server.stop(), 0);
}

// A relay that takes the data and then says nothing holds the shutdown only briefly;
// the mail stays waiting for the next run, its attempt not counted.
TEST_F(ServiceTest, StopsPromptlyWhileTheRelayStalls)
{
    SmtpSink sink(SmtpSink::Mode::Stall);
    writeIni("[SMTP]\nRelay=smtp://127.0.0.1:" + QByteArray::number(sink.port())
            + "\nAbsender=dienst@kestrune.example\nStartTLS=false\n");
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    EXPECT_EQ(httpPost(server.url("/sendeMerkzettel.php"), notepad("max@example.de")).status, 202);
    const QDeadlineTimer deadline(20000);
    while (sink.dataReceived() == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_EQ(sink.dataReceived(), 1);
    EXPECT_EQ(server.stop(10000), 0) << "not ended within 10 s";
    EXPECT_EQ(outboxRows(root(),
                      QStringLiteral("SELECT status, versuche FROM merkzettel WHERE art = 'bestaetigung'")),
            QStringList({ QStringLiteral("wartet | 0") }));
}

TEST_F(ServiceTest, PurgesOldMailsConfirmationsAndReports)
{
    {
        ServerProcess server; // makes the outbox
        ASSERT_TRUE(server.start(root()));
        EXPECT_EQ(server.stop(), 0);
    }
    const auto daysAgo = [](int days) {
        return QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODate);
    };
    ASSERT_TRUE(execOutbox(root(),
            { QStringLiteral("INSERT INTO merkzettel (eingang, empfaenger, notizen, status) VALUES"
                             " ('%1', 'alt@x.de', '', 'gesendet'), ('%2', 'neu@x.de', '', 'gesendet'),"
                             " ('%3', 'wartet@x.de', 'n', 'unbestaetigt'),"
                             " ('%1', 'lange@x.de', 'n', 'wartet')")
                            .arg(daysAgo(40), daysAgo(5), daysAgo(2)),
                    QStringLiteral("INSERT INTO adressen (empfaenger, token, angefragt, bestaetigt,"
                                   " zuletzt) VALUES ('alt@x.de', NULL, '%1', '%1', '%1'),"
                                   " ('neu@x.de', NULL, '%1', '%2', '%2'),"
                                   " ('offen@x.de', 'abc', '%3', NULL, NULL)")
                            .arg(daysAgo(40), daysAgo(5), daysAgo(2)),
                    QStringLiteral("INSERT INTO fehlermeldungen (eingang, email, sender, stream)"
                                   " VALUES ('%1', 'alt@x.de', 'A', 's'), ('%2', 'neu@x.de', 'B', 's')")
                            .arg(daysAgo(40), daysAgo(5)) }));
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    EXPECT_TRUE(waitForRows(root(), QStringLiteral("SELECT empfaenger FROM merkzettel ORDER BY id"),
            { QStringLiteral("neu@x.de"), QStringLiteral("lange@x.de") }))
            << "a mail still waiting is not purged";
    EXPECT_EQ(outboxRows(root(), QStringLiteral("SELECT empfaenger FROM adressen")),
            QStringList({ QStringLiteral("neu@x.de") }));
    EXPECT_EQ(outboxRows(root(), QStringLiteral("SELECT email FROM fehlermeldungen")),
            QStringList({ QStringLiteral("neu@x.de") }));
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
