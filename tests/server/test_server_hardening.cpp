// The HTTP core under the requests an attacker or a careless operator sends: ranges,
// compression, slow and oversized requests, validators, methods, a second instance,
// publishing and reloading.
#include "ServiceFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// A complete GET with Connection: close, so rawExchange() ends when the service closes after its
// one answer. Each extra header line must end in CRLF; the blank line that ends the head is added
// here.
QByteArray get(const char *path, const QByteArray &headers = {})
{
    return "GET " + QByteArray(path) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers
            + "\r\n";
}

TEST_F(ServiceTest, AnswersOneRangeOrTheWholeFileAndNeverCompresses)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    const QByteArray list = fileBytes(rootFile("listupdate.txt"));
    const QByteArray size = QByteArray::number(list.size());
    // A thousand ranges, each "0-" (the whole file), joined by commas into "bytes=0-,0-,...,0-";
    // chop(1) removes the last comma.
    QByteArray thousand = "Range: bytes=";
    for (int i = 0; i < 1000; ++i)
        thousand += "0-,";
    thousand.chop(1);
    thousand += "\r\n";

    // Memory is sampled before the load, so the check below measures growth, not the service's
    // base size.
    const long before = server.residentKb();
    const struct {
        QByteArray headers;
        int status;
        QByteArray contentRange;
        QByteArray body;
    } cases[] = {
        { "Range: bytes=0-2\r\n", 206, "bytes 0-2/" + size, list.left(3) },
        { "Range: bytes=-4\r\n", 206,
                "bytes " + QByteArray::number(list.size() - 4) + '-'
                        + QByteArray::number(list.size() - 1) + '/' + size,
                list.right(4) },
        { "Range: bytes=" + size + "-\r\n", 416, "bytes */" + size, "" },
        { thousand, 200, "", list },
        { "Range: bytes=0-1,4-5\r\n", 200, "", list },
        { "Range: bytes=0-2\r\nIf-Range: \"alt\"\r\n", 200, "", list },
        // Served as it is: no work per request, whatever the client accepts.
        { "Accept-Encoding: br, gzip, deflate\r\n", 200, "", list },
    };
    for (const auto &c : cases) {
        const QByteArray a = rawExchange(server.port(), get("/listupdate.txt", c.headers));
        EXPECT_EQ(rawStatus(a), c.status) << c.headers.left(60).constData();
        EXPECT_EQ(rawHeader(a, "Content-Range"), c.contentRange) << c.headers.left(60).constData();
        // Checked for every case, including the one that offers br, gzip and deflate.
        EXPECT_EQ(rawHeader(a, "Content-Encoding"), "");
        EXPECT_TRUE(rawBody(a) == c.body) << c.headers.left(60).constData();
    }
    // Eight clients asking for a thousand ranges at once cost no memory per range.
    std::vector<std::thread> clients;
    // Eight threads send the thousand-range request at the same time; the answers are dropped, and
    // only the memory afterwards counts.
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] { rawExchange(server.port(), get("/listupdate.txt", thousand)); });
    for (auto &t : clients)
        t.join();
    // The allowance is 20 MiB (20 * 1024 kB) of resident growth across all requests so far.
    EXPECT_LT(server.residentKb() - before, 20 * 1024) << "kB more after the range requests";
    // 0 is the exit code after SIGTERM; stop() gives -1 for a crash or for a process still running
    // after the wait.
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(ServiceTest, AnswersValidatorsMethodsAndMalformedRequests)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    // The first plain answer supplies the validators reused below: the quoted ETag and the
    // Last-Modified date in GMT form.
    const QByteArray first = rawExchange(server.port(), get("/version.txt"));
    const QByteArray etag = rawHeader(first, "ETag");
    const QByteArray modified = rawHeader(first, "Last-Modified");
    EXPECT_EQ(rawStatus(first), 200);
    EXPECT_TRUE(etag.startsWith('"')) << first.constData();
    EXPECT_TRUE(modified.endsWith(" GMT")) << first.constData();
    EXPECT_FALSE(rawHeader(first, "Date").isEmpty());

    const auto post = [](const char *path, const QByteArray &headers, const QByteArray &body) {
        return "POST " + QByteArray(path) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                + headers + "\r\n" + body;
    };
    const QByteArray form = "sZugang=Tolve73&sMail=a@b.de&sAnfrage=x";
    // Each case gives the request, the status, and the Allow header ("" when absent). Static files
    // allow only GET and HEAD, and the form endpoint only POST. 39 equals the length of form, so
    // only the doubled Content-Length, or Content-Length together with chunked encoding, makes
    // those requests bad. The declared 100 000 bytes are over the body limit, and no body is sent.
    const struct {
        QByteArray request;
        int status;
        QByteArray allow;
    } cases[] = {
        { get("/version.txt", "If-None-Match: " + etag + "\r\n"), 304, "" },
        { get("/version.txt", "If-Modified-Since: " + modified + "\r\n"), 304, "" },
        { get("/version.txt", "If-None-Match: \"alt\"\r\n"), 200, "" },
        { "HEAD /version.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, "" },
        { "PUT /version.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
                405, "GET, HEAD" },
        { "DELETE /listupdate.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405,
                "GET, HEAD" },
        { "OPTIONS /sendeMerkzettel.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405,
                "POST" },
        { post("/version.txt", "Content-Length: 0\r\n", ""), 405, "GET, HEAD" },
        { get("/sendeMerkzettel.php"), 405, "POST" },
        { post("/sendeMerkzettel.php",
                  "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(form.size())
                          + "\r\n",
                  form),
                415, "" },
        { post("/sendeMerkzettel.php",
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 39\r\n"
                  "Content-Length: 39\r\n",
                  form),
                400, "" },
        { post("/sendeMerkzettel.php",
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 39\r\n"
                  "Transfer-Encoding: chunked\r\n",
                  form),
                400, "" },
        { post("/sendeMerkzettel.php",
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n",
                  ""),
                413, "" },
    };
    for (const auto &c : cases) {
        const QByteArray a = rawExchange(server.port(), c.request);
        EXPECT_EQ(rawStatus(a), c.status) << c.request.constData();
        EXPECT_EQ(rawHeader(a, "Allow"), c.allow) << c.request.constData();
    }
    EXPECT_EQ(server.stop(), 0);
}

// Half-sent requests, trickled headers and header floods hold neither a worker nor
// memory, and the listen queue is deep.
TEST_F(ServiceTest, BoundsSlowAndOversizedRequests)
{
    // Sets the ini keys AnfrageFrist and MaxVerbindungenProClient. The messages below treat the
    // first as the 2 s cut-off, and the second must leave room for the 50 slow sockets and the
    // other connections from this one address.
    writeIni("[HTTP]\nAnfrageFrist=2\nMaxVerbindungenProClient=200\n");
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    const long before = server.residentKb();

    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) {
        const int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        // 36 bytes: the request line and Host, but never the blank line that ends the head.
        ASSERT_GT(::send(fd, "GET /version.txt HTTP/1.1\r\nHost: x\r\n", 36, MSG_NOSIGNAL), 0);
        slow.push_back(fd);
    }
    // Others are served meanwhile.
    const HttpAnswer version = httpGet(server.url("/version.txt"));
    EXPECT_EQ(version.status, 200);
    // trimmed() removes the trailing newline of version.txt before the comparison.
    EXPECT_EQ(version.body.trimmed(), QByteArray(KESTRUNE_VERSION_TEXT));

    // One header line every 300 ms: cut off at the request deadline, not kept forever.
    const int trickle = connectTo(server.port());
    ASSERT_GE(trickle, 0);
    ::send(trickle, "GET /version.txt HTTP/1.1\r\n", 27, MSG_NOSIGNAL);
    bool cut = false;
    for (int line = 0; line < 30 && !cut; ++line) {
        if (::send(trickle, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) < 0)
            cut = true;
        pollfd p { trickle, POLLIN, 0 };
        if (::poll(&p, 1, 300) > 0) {
            char c;
            cut = ::recv(trickle, &c, 1, 0) <= 0;
        }
    }
    EXPECT_TRUE(cut) << "a request trickling in for 9 s was not cut off at 2 s";
    ::close(trickle);

    // The half-sent requests were cut too.
    int closed = 0;
    for (const int fd : slow) {
        pollfd p { fd, POLLIN, 0 };
        char buffer[256];
        // Each slow socket gets up to 5 s to show the close: readable, with recv() returning 0 or
        // an error.
        if (::poll(&p, 1, 5000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
            ++closed;
        ::close(fd);
    }
    EXPECT_EQ(closed, 50);

    // 200 000 header lines (4 MB) are refused once the header limit is passed.
    QByteArray flood = "GET /version.txt HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 200000; ++i)
        flood += "X-Flut: 1234\r\n";
    flood += "\r\n";
    const QByteArray refused = rawExchange(server.port(), flood);
    // An empty answer passes too. The service may close while the flood is still being written,
    // and rawExchange() then stops writing and returns what it has read.
    EXPECT_TRUE(rawStatus(refused) == 431 || rawStatus(refused) == 413 || refused.isEmpty())
            << refused.left(200).constData();
    EXPECT_LT(server.residentKb() - before, 20 * 1024) << "kB more after the slow clients";

    // A real listen queue: the kernel's listing shows it as the socket's Send-Q.
    QProcess ss;
    // ss lists listening TCP sockets with numeric ports and no header line, filtered by source
    // port; for a listener the third column, Send-Q, is the backlog.
    ss.start(QStringLiteral("ss"),
            { QStringLiteral("-ltnH"), QStringLiteral("sport = :%1").arg(server.port()) });
    // If ss is missing or fails, the backlog check is skipped rather than failed.
    if (ss.waitForFinished(10000) && ss.exitCode() == 0) {
        const QList<QByteArray> cols = ss.readAllStandardOutput().simplified().split(' ');
        ASSERT_GE(cols.size(), 3);
        // The kernel caps the backlog at net.core.somaxconn.
        QFile cap(QStringLiteral("/proc/sys/net/core/somaxconn"));
        const int somaxconn =
                cap.open(QIODevice::ReadOnly) ? cap.readAll().trimmed().toInt() : 1024;
        EXPECT_EQ(cols.at(2).toInt(), std::min(1024, somaxconn)) << "listen backlog";
    }
    EXPECT_EQ(server.stop(), 0);
}

// A log reader that stalls (a full pipe) costs log lines, never answers.
TEST_F(ServiceTest, KeepsAnsweringWhileItsLogIsNotRead)
{
    ServerProcess server;
    // Must come before start(), which decides whether stderr is redirected.
    server.logToUnreadPipe();
    ASSERT_TRUE(server.start(root()));
    // About 150 kB of log lines, more than a pipe holds.
    int answered = 0;
    // 2000 requests in a row. If the service blocked on its unread log, the requests would get no
    // answer and rawStatus() would give 0.
    for (int i = 0; i < 2000; ++i)
        answered += rawStatus(rawExchange(server.port(), get("/version.txt"))) == 200 ? 1 : 0;
    EXPECT_EQ(answered, 2000);
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(ServiceTest, RefusesASecondInstanceOnTheSamePort)
{
    ServerProcess first;
    ASSERT_TRUE(first.start(root()));
    QTemporaryDir otherRoot; // a folder of its own: the port alone is in the way
    QProcess second;
    second.start(QStringLiteral(KESTRUNE_SERVER_BIN),
            { QStringLiteral("--root"), otherRoot.path(), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:%1").arg(first.port()) });
    // The second instance should exit on its own with code 1; its stderr stays on QProcess's pipe
    // and is read after the exit.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                        .contains(QStringLiteral("ist schon belegt")));
    // The first instance still answers after the failed attempt.
    EXPECT_EQ(httpGet(first.url("/version.txt")).status, 200);
    EXPECT_EQ(first.stop(), 0);
}

TEST_F(ServiceTest, OneServicePerFolderAndALockOfADeadOneIsTakenOver)
{
    ServerProcess first;
    ASSERT_TRUE(first.start(root()));
    // Another port, the same folder: it would send every mail a second time.
    QProcess second;
    // Port 0 rules out a port clash, so only the shared folder can stop this start.
    second.start(QStringLiteral(KESTRUNE_SERVER_BIN),
            { QStringLiteral("--root"), root(), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0") });
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                        .contains(QStringLiteral("In diesem Ordner läuft schon ein Dienst")));
    EXPECT_EQ(httpGet(first.url("/version.txt")).status, 200) << "the first serves on";

    // Killed, the first leaves its lock behind: the next start takes it over.
    first.signal(SIGKILL);
    // SIGKILL leaves the first no chance to clean up; the short wait gives it time to die before a
    // new start uses the same root.
    QTest::qWait(300);
    ServerProcess third;
    // On failure, the third instance's log is printed to show why its start was refused.
    ASSERT_TRUE(third.start(root())) << third.stderrText().toStdString();
    EXPECT_EQ(httpGet(third.url("/version.txt")).status, 200);
    EXPECT_EQ(third.stop(), 0);
}

// A copy written in place (as cp does) is never served half; SIGHUP reloads at once and
// keeps the service running.
TEST_F(ServiceTest, ServesPublishedFilesWholeAndReloadsOnHangup)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(root()));
    const QByteArray before = fileBytes(rootFile("listupdate.txt"));
    QByteArray after = before;
    // Same length with one character changed, so only the content, not the size, tells the
    // versions apart.
    after.replace("Radio", "Radi0");
    ASSERT_NE(after, before);

    std::atomic<bool> written = false;
    std::thread writer([&] {
        QFile f(rootFile("listupdate.txt"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Writes in place in at most eight pieces of size/8 + 1 bytes, 40 ms apart, so partial
            // states of the file stay on disk for about a third of a second.
            for (qsizetype at = 0; at < after.size(); at += after.size() / 8 + 1) {
                f.write(after.mid(at, after.size() / 8 + 1));
                f.flush();
                QThread::msleep(40);
            }
        }
        written = true;
    });
    int wrong = 0, sawNew = 0;
    const QDeadlineTimer deadline(20000);
    // Runs until three answers with the new content have arrived after the writer finished; new
    // content seen earlier is not counted, and anything neither old nor new counts as partial.
    while (!deadline.hasExpired() && sawNew < 3) {
        const HttpAnswer a = httpGet(server.url("/listupdate.txt"));
        if (a.body == after)
            sawNew += written ? 1 : 0;
        else if (a.body != before) {
            ++wrong;
            ADD_FAILURE() << "status " << a.status << " size " << a.body.size();
        }
    }
    writer.join();
    EXPECT_EQ(wrong, 0) << "answers with a partial or empty file";
    EXPECT_EQ(sawNew, 3) << "the new file was not taken up"
                         << server.stderrText().right(3000).constData();

    // SIGHUP while a file is copied in place (a copy still growing): the old one is
    // served until the copy has settled, never the part written so far.
    QByteArray third = after;
    third.replace("Radi0", "Rad10");
    std::atomic<bool> copied = false;
    std::thread copier([&] {
        QFile f(rootFile("listupdate.txt"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // About 40 pieces 25 ms apart, so the copy grows for about a second while hangups
            // arrive.
            const qsizetype piece = third.size() / 40 + 1;
            for (qsizetype at = 0; at < third.size(); at += piece) {
                f.write(third.mid(at, piece));
                f.flush();
                QThread::msleep(25);
            }
        }
        copied = true;
    });
    int cut = 0, hangups = 0;
    // The first SIGHUP goes out after 150 ms, then up to two more 250 ms apart, all while the copy
    // is still growing.
    QDeadlineTimer hangupDue(150);
    while (!copied) {
        if (hangupDue.hasExpired() && hangups < 3) {
            server.signal(SIGHUP);
            ++hangups;
            hangupDue.setRemainingTime(250);
        }
        const QByteArray body = httpGet(server.url("/listupdate.txt")).body;
        // While the copy grows, only the previous content or the finished copy may come back.
        if (body != after && body != third)
            ++cut;
    }
    copier.join();
    EXPECT_EQ(cut, 0) << "answers with the part of the copy written so far";
    EXPECT_TRUE(QTest::qWaitFor(
            [&] { return httpGet(server.url("/listupdate.txt")).body == third; }, 10000))
            << "the settled copy is taken up";

    QFile v(rootFile("version.txt"));
    ASSERT_TRUE(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
    v.write("7.7.7\n");
    v.close();
    const QByteArray reloaded = "Dateien und Einstellungen neu geladen";
    // Reload lines are counted before the signal, so an older line in the log cannot satisfy the
    // wait.
    const qsizetype reloads = server.stderrText().count(reloaded);
    server.signal(SIGHUP);
    EXPECT_TRUE(
            QTest::qWaitFor([&] { return server.stderrText().count(reloaded) > reloads; }, 10000));
    EXPECT_TRUE(server.running());
    // After the reload the changed version.txt is served byte for byte.
    EXPECT_EQ(httpGet(server.url("/version.txt")).body, "7.7.7\n");

    // A file that goes away is answered 404 and the log says why.
    ASSERT_TRUE(QFile::remove(rootFile("download.html")));
    server.signal(SIGHUP);
    // waitForLog() polls the log file, so the line may appear some time after the signal; the text
    // names the file and the root folder, followed by ": ".
    EXPECT_TRUE(server.waitForLog("download.html fehlt im Ordner " + root().toUtf8() + ": "))
            << "with the reason" << server.stderrText().constData();
    // The removed file is checked through the path /pages/download.php.
    EXPECT_EQ(httpGet(server.url("/pages/download.php")).status, 404);
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
