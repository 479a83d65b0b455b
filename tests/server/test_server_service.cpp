// kestrune-server as a program: started on 127.0.0.1 by the tests, asked over HTTP,
// its outbox read afterwards.
#include "ServiceFixture.h"
#include "SmtpSink.h"
#include "URLUtility.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

TEST_F(ServiceTest, ServesTheShippedCatalogueAndPages)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));

    const HttpAnswer list = httpGet(server.url("/listupdate.txt"));
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.contentType, "text/plain; charset=iso-8859-1");
    EXPECT_EQ(list.body, fileBytes(QDir(root()).filePath(QStringLiteral("listupdate.txt"))));
    EXPECT_GT(list.body.size(), 100000);

    const HttpAnswer version = httpGet(server.url("/version.txt"));
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.body.trimmed().left(5), QByteArray(KESTRUNE_VERSION_TEXT));

    const struct {
        const char *path;
        long status;
        const char *contains;
    } pages[] = {
        { "/", 200, "<h1>Kestrune</h1>" },
        { "/hilfe", 200, "id=\"1\"" },
        { "/hilfe/", 200, "Eigene Sender" },
        { "/pages/download.php", 200, "scripts/run.sh" },
        { "/screenshot.png", 200, "\x89PNG\r\n" },
        { "/outbox.sqlite", 404, "Nicht gefunden" },
        { "/../listupdate.txt", 404, "" },
        { "/hilfe.html", 404, "" },
    };
    for (const auto &p : pages) {
        const HttpAnswer a = httpGet(server.url(p.path));
        EXPECT_EQ(a.status, p.status) << p.path;
        EXPECT_TRUE(a.body.contains(p.contains)) << p.path;
    }

    // A file published by writing beside and renaming is served once it is seen.
    QFile v(QDir(root()).filePath(QStringLiteral("version.txt.neu")));
    ASSERT_TRUE(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
    v.write("9.9.9\n");
    v.close();
    ASSERT_EQ(::rename(qPrintable(v.fileName()), qPrintable(rootFile("version.txt"))), 0);
    EXPECT_TRUE(server.waitForLog("version.txt neu geladen"));
    EXPECT_EQ(httpGet(server.url("/version.txt")).body, "9.9.9\n");

    EXPECT_EQ(server.stop(), 0);
    const QByteArray log = server.stderrText();
    EXPECT_TRUE(log.contains("\"GET /listupdate.txt\" 200 ")) << log.constData();
    EXPECT_TRUE(log.contains("\"GET /outbox.sqlite\" 404 ")) << log.constData();
}

TEST_F(ServiceTest, AnswersNotepadRequestsAndKeepsTheAcceptedOnes)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    for (const QByteArray address : { "max@example.de", "Erika_M@example.com", "lang@example.de" })
        ASSERT_TRUE(confirmAddress(server, address)) << address.constData();
    const QByteArray notes = "04.12.2026 21:40:05 # AC/DC - T.N.T. + 100% & mehr\n"
                             "04.12.2026 21:44:00 # Die \xC3\x84rzte - Schrei nach Liebe\n";
    const struct {
        QByteArray body;
        long status;
        QByteArray answer;
    } requests[] = {
        { "sZugang=Tolve73&sMail=max%40example.de&sAnfrage=" + notes.toPercentEncoding(),
                200, "OK" },
        { "sZugang=Falsch&sMail=max@example.de&sAnfrage=x", 403, "Zugang verweigert" },
        { "sZugang=Tolve73&sMail=max@example&sAnfrage=x", 400, "Ungültige E-Mail-Adresse" },
        { "sZugang=Tolve73&sMail=max@example.de", 400, "Anfrage unvollständig" },
        { "sZugang=Tolve73&sMail=max@example.de&sAnfrage=" + QByteArray(40000, 'x'), 400,
                "Merkzettel zu lang" },
        { "sZugang=Tolve73&sMail=max@example.de&sAnfrage=" + QByteArray(70000, 'x'), 413,
                "Anfrage zu groß" },
        { "sZugang=Tolve73&sMail=Erika_M@example.com&sAnfrage=zweiter+Zettel%0A", 200, "OK" },
        // Longer than the 8 KiB that form parsers commonly allow.
        { "sZugang=Tolve73&sMail=lang@example.de&sAnfrage=" + QByteArray(30000, 'y'), 200, "OK" },
    };
    for (const auto &r : requests) {
        const HttpAnswer a = httpPost(server.url("/sendeMerkzettel.php"), r.body);
        EXPECT_EQ(a.status, r.status) << r.body.left(60).constData();
        EXPECT_EQ(a.body, r.answer) << r.body.left(60).constData();
    }
    EXPECT_EQ(httpGet(server.url("/sendeMerkzettel.php")).status, 405) << "POST only";
    EXPECT_EQ(server.stop(), 0);

    // Without a relay the accepted mails wait in the outbox.
    EXPECT_EQ(outboxRows(root(),
                      QStringLiteral("SELECT empfaenger, notizen, status, versuche FROM merkzettel"
                                     " WHERE art = 'merkzettel' AND notizen != 'zum Bestätigen\n'"
                                     " ORDER BY id")),
            QStringList({ QStringLiteral("max@example.de | ") + QString::fromUtf8(notes)
                            + QStringLiteral(" | wartet | 0"),
                    QStringLiteral("Erika_M@example.com | zweiter Zettel\n | wartet | 0"),
                    QStringLiteral("lang@example.de | ") + QString(30000, u'y')
                            + QStringLiteral(" | wartet | 0") }));
    const QByteArray log = server.stderrText();
    EXPECT_EQ(log.count("\"POST /sendeMerkzettel.php\""), 11) << log.constData();
    EXPECT_FALSE(log.contains("Schrei nach Liebe")) << "no bodies in the log";
}

TEST_F(ServiceTest, StoresFaultReportsAndThanksTheUser)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    const QString report = QStringLiteral(
            "max@example.de§Radio <b>Bär</b> & Co (Nr 42)§http://x.example/live?a=1&b=§2");
    const HttpAnswer good =
            httpGet(server.url("/sender/fehler.html?") + URLUtility::encodeURL_UTF8(report));
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(good.body.contains("Radio &lt;b&gt;B\xC3\xA4r&lt;/b&gt; &amp; Co (Nr 42)"))
            << good.body.constData();

    const QByteArray tooLong = "/sender/fehler.html?a%40b.de%C2%A7" + QByteArray(5000, 'x')
            + "%C2%A7http://x";
    const struct {
        QByteArray path;
        long status;
        const char *reason;
    } bad[] = {
        { "/sender/fehler.html", 400, "leer" },
        { "/sender/fehler.html?", 400, "leer" },
        { "/sender/fehler.html?max%40example.de%C2%A7Radio", 400, "unvollständig" },
        { "/sender/fehler.html?%C2%A7%C2%A7", 400, "leer" },
        { "/sender/fehler.html?%C2%A7Radio%C2%A7http://x", 400, "E-Mail-Adresse" },
        { "/sender/fehler.html?keine-adresse%C2%A7Radio%C2%A7http://x", 400, "E-Mail-Adresse" },
        { tooLong, 414, "zu lang" },
    };
    for (const auto &b : bad) {
        const HttpAnswer a = httpGet(server.url(b.path.constData()));
        EXPECT_EQ(a.status, b.status) << b.path.left(80).constData();
        EXPECT_TRUE(a.body.contains("<h1>Fehlermeldung nicht angekommen</h1>"))
                << b.path.left(80).constData();
        EXPECT_TRUE(a.body.contains(b.reason)) << a.body.constData();
    }
    EXPECT_EQ(server.stop(), 0);

    // One copy of the report, in its parts.
    EXPECT_EQ(outboxRows(root(),
                      QStringLiteral("SELECT * FROM fehlermeldungen")),
            QStringList({ QStringLiteral("1 | ") + outboxRows(root(), QStringLiteral("SELECT eingang FROM fehlermeldungen")).value(0)
                    + QStringLiteral(" | max@example.de | Radio <b>Bär</b> & Co | 42 | "
                                     "http://x.example/live?a=1&b=§2") }));
    const QByteArray log = server.stderrText();
    EXPECT_TRUE(log.contains("\"GET /sender/fehler.html\" 200 ")) << log.constData();
    EXPECT_FALSE(log.contains("example.de")) << "the report's query stays out of the log";
}

TEST_F(ServiceTest, SendsAcceptedMailsThroughTheRelay)
{
    SmtpSink sink;
    ASSERT_GT(sink.port(), 0);
    QFile ini(QDir(root()).filePath(QStringLiteral("kestrune-server.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Dienst]\nZugangscode=Anders42\n[SMTP]\nRelay=smtp://127.0.0.1:"
            + QByteArray::number(sink.port())
            + "\nAbsender=dienst@kestrune.example\nStartTLS=false\n");
    ini.close();

    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    EXPECT_EQ(httpPost(server.url("/sendeMerkzettel.php"),
                      "sZugang=Tolve73&sMail=max@example.de&sAnfrage=x")
                      .status,
            403)
            << "the access code is the setting's";
    const QByteArray request = "sZugang=Anders42&sMail=max@example.de&sAnfrage=04.12.2026 21:40:05"
                               " # Die \xC3\x84rzte - Junge\n.\n";
    // The first mail to an address asks its owner to confirm it; the notes wait.
    HttpAnswer a = httpPost(server.url("/sendeMerkzettel.php"), request);
    EXPECT_EQ(a.status, 202);
    EXPECT_EQ(QString::fromUtf8(a.body),
            QStringLiteral("Bitte zuerst die E-Mail-Adresse bestätigen: Ein Link dazu wurde an"
                           " diese Adresse geschickt."));
    ASSERT_TRUE(server.waitForLog("Mail 2 (Bestätigung) gesendet")) << server.stderrText().constData();
    ASSERT_EQ(sink.mails().size(), 1);
    const QByteArray confirmation = decodeQuotedPrintable(sink.mails().at(0).data);
    EXPECT_EQ(sink.mails().at(0).to, "<max@example.de>");
    const qsizetype at = confirmation.indexOf(server.url("/bestaetigen?t=").toUtf8());
    ASSERT_GE(at, 0) << confirmation.constData();
    const QByteArray link = confirmation.mid(at, confirmation.indexOf('\n', at) - at);
    // Opening the link shows a button; only the click confirms.
    const HttpAnswer page = httpGet(QString::fromUtf8(link));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("<form method=\"post\" action=\"/bestaetigen\">"));
    EXPECT_EQ(sink.mails().size(), 1) << "nothing sent before the confirmation";
    EXPECT_EQ(httpPost(server.url("/bestaetigen"), link.mid(link.indexOf("t="))).status, 200);
    EXPECT_EQ(httpPost(server.url("/bestaetigen"), link.mid(link.indexOf("t="))).status, 404)
            << "a link confirms once";
    ASSERT_TRUE(server.waitForLog("Mail 1 (Merkzettel) gesendet")) << server.stderrText().constData();
    // A confirmed address gets its mails at once.
    a = httpPost(server.url("/sendeMerkzettel.php"), request);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "OK");
    EXPECT_TRUE(waitForRows(root(),
            QStringLiteral("SELECT art, status, versuche, fehler, notizen FROM merkzettel ORDER BY id"),
            { QStringLiteral("merkzettel | gesendet | 1 | NULL | "),
                    QStringLiteral("bestaetigung | gesendet | 1 | NULL | "),
                    QStringLiteral("merkzettel | gesendet | 1 | NULL | ") }))
            << "sent, without their content kept" << server.stderrText().constData();
    EXPECT_EQ(server.stop(), 0);

    const QList<SmtpSink::Mail> mails = sink.mails();
    ASSERT_EQ(mails.size(), 3);
    EXPECT_EQ(mails.at(1).from, "<dienst@kestrune.example>");
    EXPECT_EQ(mails.at(1).to, "<max@example.de>");
    EXPECT_TRUE(mails.at(1).data.contains("To: max@example.de\r\n"));
    EXPECT_TRUE(mails.at(1).data.contains("\r\n\r\n04.12.2026 21:40:05 # Die =C3=84rzte - Junge\r\n"
                                          "=2E\r\n"))
            << mails.at(1).data.constData();
    const QByteArray log = server.stderrText();
    EXPECT_TRUE(log.contains("Mail 3 (Merkzettel) gesendet")) << log.constData();
    EXPECT_FALSE(log.contains("max@example.de")) << "no addresses in the log";
    EXPECT_FALSE(log.contains("Junge")) << "no content in the log";
}

// A relay that cannot be reached: the mail stays waiting with the attempt and the error.
TEST_F(ServiceTest, KeepsMailsTheRelayDidNotTake)
{
    int closedPort = 0;
    {
        SmtpSink sink; // a port that was just free, closed again below
        closedPort = sink.port();
    }
    QFile ini(QDir(root()).filePath(QStringLiteral("kestrune-server.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[SMTP]\nRelay=smtp://127.0.0.1:" + QByteArray::number(closedPort)
            + "\nAbsender=dienst@kestrune.example\nStartTLS=false\n");
    ini.close();
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    EXPECT_EQ(httpPost(server.url("/sendeMerkzettel.php"),
                      "sZugang=Tolve73&sMail=max@example.de&sAnfrage=x")
                      .status,
            202);
    EXPECT_TRUE(waitForRows(root(),
            QStringLiteral("SELECT art, status, versuche, length(fehler) > 0 FROM merkzettel"
                           " ORDER BY id"),
            { QStringLiteral("merkzettel | unbestaetigt | 0 | NULL"),
                    QStringLiteral("bestaetigung | wartet | 1 | 1") }))
            << server.stderrText().constData();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(server.stderrText().contains("Mail 2 (Bestätigung) nicht gesendet (Versuch 1 von 5)"))
            << server.stderrText().constData();
}

TEST(ServiceCommandLine, RefusesUnusableSettings)
{
    QTemporaryDir root;
    const auto run = [](const QStringList &args, const QByteArray &ini, const QString &dir) {
        if (!ini.isEmpty()) {
            QFile f(QDir(dir).filePath(QStringLiteral("kestrune-server.ini")));
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(ini);
        }
        QProcess p;
        p.start(QStringLiteral(KESTRUNE_SERVER_BIN), args);
        p.waitForFinished(20000);
        return p.exitCode();
    };
    const QString dir = root.path();
    EXPECT_EQ(run({ QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0") }, {}, dir), 2)
            << "no root";
    EXPECT_EQ(run({ QStringLiteral("--root"), dir, QStringLiteral("--listen"),
                          QStringLiteral("localhost") },
                      {}, dir),
            2);
    // A login to the relay is never sent unencrypted.
    EXPECT_EQ(run({ QStringLiteral("--root"), dir },
                      "[SMTP]\nRelay=smtp://127.0.0.1:25\nAbsender=a@b.de\nBenutzer=u\n"
                      "StartTLS=false\n",
                      dir),
            2);
    EXPECT_EQ(run({ QStringLiteral("--root"), dir },
                      "[SMTP]\nRelay=http://127.0.0.1:25\nAbsender=a@b.de\n", dir),
            2);
    for (const QByteArray &bad : { QByteArray("[Pruefung]\nVerbindungen=0\n"),
                 QByteArray("[Pruefung]\nIntervall=-1\n"), QByteArray("[Pruefung]\nGesamtfrist=viel\n"),
                 QByteArray("[Pruefung]\nGesperrtePorts=25, Mail\n") })
        EXPECT_EQ(run({ QStringLiteral("check"), QStringLiteral("--root"), dir }, bad, dir), 2) << bad.constData();
    EXPECT_EQ(run({ QStringLiteral("report"), QStringLiteral("--root"), dir, QStringLiteral("--seit"),
                          QStringLiteral("2027-01-01") },
                      "[Pruefung]\n", dir),
            2)
            << "--seit belongs to export-changes";
    EXPECT_EQ(run({ QStringLiteral("--help") }, {}, dir), 0);
}

} // namespace
