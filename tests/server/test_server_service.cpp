// kestrune-server as a program: started on 127.0.0.1 by the tests, asked over HTTP,
// its outbox read afterwards.
#include "ServerProcess.h"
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

// A root made from the build's ready root, so the outbox of a test starts empty.
bool copyShippedRoot(const QString &to)
{
    const QDir from(QStringLiteral(KESTRUNE_SERVER_ROOT));
    for (const QString &name : { QStringLiteral("listupdate.txt"), QStringLiteral("version.txt"),
                 QStringLiteral("index.html"), QStringLiteral("hilfe.html"),
                 QStringLiteral("download.html"), QStringLiteral("screenshot.png") }) {
        if (!QFile::copy(from.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rows of an outbox table, each as its columns joined by " | ".
QStringList outboxRows(const QString &root, const QString &sql)
{
    QStringList rows;
    const QString name = QStringLiteral("outbox-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(root).filePath(QStringLiteral("outbox.sqlite")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next()) {
                QStringList cols;
                for (int i = 0; i < 8 && q.value(i).isValid(); ++i)
                    cols << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
                rows << cols.join(QStringLiteral(" | "));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(copyShippedRoot(m_root.path()));
    }
    QString root() const { return m_root.path(); }
    QTemporaryDir m_root;
};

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

    // A new file in the root is served at once.
    QFile v(QDir(root()).filePath(QStringLiteral("version.txt")));
    ASSERT_TRUE(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
    v.write("9.9.9\n");
    v.close();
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
    EXPECT_EQ(httpGet(server.url("/sendeMerkzettel.php")).status, 404) << "POST only";
    EXPECT_EQ(server.stop(), 0);

    // Without a relay the accepted mails wait in the outbox.
    EXPECT_EQ(outboxRows(root(),
                      QStringLiteral("SELECT empfaenger, notizen, status, versuche FROM merkzettel"
                                     " ORDER BY id")),
            QStringList({ QStringLiteral("max@example.de | ") + QString::fromUtf8(notes)
                            + QStringLiteral(" | wartet | 0"),
                    QStringLiteral("Erika_M@example.com | zweiter Zettel\n | wartet | 0"),
                    QStringLiteral("lang@example.de | ") + QString(30000, u'y')
                            + QStringLiteral(" | wartet | 0") }));
    const QByteArray log = server.stderrText();
    EXPECT_EQ(log.count("\"POST /sendeMerkzettel.php\""), 8) << log.constData();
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

    for (const char *bad : { "/sender/fehler.html", "/sender/fehler.html?",
                 "/sender/fehler.html?max%40example.de%C2%A7Radio" }) {
        const HttpAnswer a = httpGet(server.url(bad));
        EXPECT_EQ(a.status, 400) << bad;
        EXPECT_TRUE(a.body.contains("<h1>Fehlermeldung nicht angekommen</h1>")) << bad;
    }
    EXPECT_EQ(server.stop(), 0);

    EXPECT_EQ(outboxRows(root(),
                      QStringLiteral(
                              "SELECT meldung, email, sender, nr, stream FROM fehlermeldungen")),
            QStringList({ report
                    + QStringLiteral(" | max@example.de | Radio <b>Bär</b> & Co | 42 | "
                                     "http://x.example/live?a=1&b=§2") }));
    const QByteArray log = server.stderrText();
    EXPECT_TRUE(log.contains("\"GET /sender/fehler.html\" 200 ")) << log.constData();
    EXPECT_FALSE(log.contains("example.de")) << "the report's query stays out of the log";
}

// Polls the outbox until the condition holds; a bounded wait, not a timing check.
bool waitForRows(const QString &root, const QString &sql, const QStringList &expected)
{
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (outboxRows(root, sql) == expected)
            return true;
        QThread::msleep(50);
    }
    return false;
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
    const HttpAnswer a = httpPost(server.url("/sendeMerkzettel.php"),
            "sZugang=Anders42&sMail=max@example.de&sAnfrage=04.12.2026 21:40:05 # Die \xC3\x84rzte "
            "- Junge\n.\n");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "OK");
    EXPECT_TRUE(
            waitForRows(root(), QStringLiteral("SELECT status, versuche, fehler FROM merkzettel"),
                    { QStringLiteral("gesendet | 1 | NULL") }))
            << server.stderrText().constData();
    EXPECT_EQ(server.stop(), 0);

    const QList<SmtpSink::Mail> mails = sink.mails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.at(0).from, "<dienst@kestrune.example>");
    EXPECT_EQ(mails.at(0).to, "<max@example.de>");
    EXPECT_TRUE(mails.at(0).data.contains("To: max@example.de\r\n"));
    EXPECT_TRUE(mails.at(0).data.contains("\r\n\r\n04.12.2026 21:40:05 # Die =C3=84rzte - Junge\r\n"
                                          "=2E\r\n"))
            << mails.at(0).data.constData();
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
                      .body,
            "OK");
    EXPECT_TRUE(waitForRows(root(),
            QStringLiteral("SELECT status, versuche, length(fehler) > 0 FROM merkzettel"),
            { QStringLiteral("wartet | 1 | 1") }))
            << server.stderrText().constData();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(server.stderrText().contains("mail 1 not sent"));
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
    EXPECT_EQ(run({ QStringLiteral("--help") }, {}, dir), 0);
}

} // namespace
