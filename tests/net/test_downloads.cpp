// The downloads against a server of our own on 127.0.0.1.
#include "../audio/FixtureServer.h"
#include "Downloads.h"
#include "NetProxy.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string body(
        std::string_view status, std::string_view content, std::string_view type = "text/plain")
{
    // Content-Length is the content's byte count. For example, "<html>weg</html>" gives 16.
    return std::string("HTTP/1.0 ") + std::string(status) + "\r\nContent-Type: " + std::string(type)
            + "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n"
            + std::string(content);
}

class Downloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same setting the proxy test puts back at its end, so no test starts with a proxy
        // left over.
        NetProxy::set({ true, {} }); // the tests' own servers only
        server.route("/2048",
                [](const auto &, auto &c) { c.send(body("200 OK", std::string(2048, 'k'))); });
        server.route("/latin1", [](const auto &, auto &c) {
            c.send(body("200 OK",
                    "a\xB2"
                    "b\xE4"));
        });
        server.route("/missing",
                [](const auto &, auto &c) { c.send(body("404 Not Found", "<html>weg</html>")); });
        server.route("/big",
                [](const auto &, auto &c) { c.send(body("200 OK", std::string(200000, 'b'))); });
        server.route("/stall", [](const auto &, auto &c) {
            // It promises 5000 bytes, sends four and then holds the connection. Only a timeout can
            // end this download.
            c.send("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\nerst");
            c.hold();
        });
        server.route("/moved", [](const auto &, auto &c) {
            c.send("HTTP/1.0 302 Found\r\nLocation: /latin1\r\nContent-Length: 0\r\n\r\n");
        });
    }
    QString url(const char *path) const { return QString::fromStdString(server.url(path)); }
    test::FixtureServer server;
};

TEST_F(Downloads, InetGetTextTakesEveryByteAndAnyStatus)
{
    long status = 0;
    // The body comes back for any status. The status goes out through the pointer, and the error
    // page under 404 is returned as well.
    EXPECT_EQ(InetGetText(url("/2048"), 0, &status), QString(2048, u'k'));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(InetGetText(url("/latin1"), 0), QStringLiteral("a²bä")) << "one character a byte";
    EXPECT_EQ(InetGetText(url("/missing"), 0, &status), QStringLiteral("<html>weg</html>"));
    EXPECT_EQ(status, 404) << "the caller can tell an error page";
    EXPECT_EQ(InetGetText(url("/moved"), 0), QStringLiteral("a²bä")) << "redirects are followed";
    // Nothing listens on closedPort(). The text is empty and the status is 0, since no answer
    // came.
    EXPECT_TRUE(
            InetGetText(QStringLiteral("http://127.0.0.1:%1/").arg(test::closedPort()), 0, &status)
                    .isEmpty());
    EXPECT_EQ(status, 0);

    // The first request is the one for /2048.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().header("User-Agent"), "Kestrune:INET");
    EXPECT_EQ(requests.front().header("Cache-Control"), "no-cache");
}

TEST_F(Downloads, HttpGetTextOnlyWithStatus200)
{
    EXPECT_EQ(HttpGetText(url("/latin1")), QStringLiteral("a²bä"));
    EXPECT_TRUE(HttpGetText(url("/missing")).isEmpty());
}

TEST_F(Downloads, LimitsEndADownloadThatWouldHoldTheProgram)
{
    const HttpFetch::Limits small { 1000, 800, 100000 };
    // /big's 200000 bytes are more than these limits allow.
    EXPECT_TRUE(InetGetText(url("/big"), 0, nullptr, small).isEmpty()) << "over the size limit";
    EXPECT_EQ(HttpFetch::get(url("/big"), small).failure, HttpFetch::Failure::TooLarge);
    const auto started = std::chrono::steady_clock::now();
    // /stall never finishes on its own. The time check shows that the limit, not the server, ended
    // it well within 5 s.
    EXPECT_EQ(HttpFetch::get(url("/stall"), small).failure, HttpFetch::Failure::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(HttpGetText(url("/stall"), small).isEmpty());
}

TEST_F(Downloads, HttpSaveToFileAsksForHttpsAndKeepsTheFileOnFailure)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bild.jpeg"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("alt");
    old.close();
    QString address = url("/latin1");
    // address is passed by reference and comes back rewritten to https. Since the server speaks no
    // TLS the save fails, and the old content "alt" must stay.
    EXPECT_FALSE(HttpSaveToFile(address, file, { 1000, 1000, 100000 }))
            << "our server speaks no TLS";
    EXPECT_TRUE(address.startsWith(QStringLiteral("https://127.0.0.1:"))) << address.toStdString();
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("alt"));
    EXPECT_EQ(server.hits("/latin1"), 0) << "no plain request was made";
}

TEST_F(Downloads, TheUsersProxyCarriesTheRequests)
{
    test::FixtureServer proxy;
    proxy.route("/list", [](const auto &r, auto &c) {
        // Through a proxy the request line carries the whole URL. "radio.invalid" is only ever
        // named to the proxy and never reached directly.
        c.send(body("200 OK", r.target == "http://radio.invalid/list" ? "via proxy" : "wrong"));
    });
    // The part before "@" is sent as Basic credentials in Proxy-Authorization.
    NetProxy::set({ false, QStringLiteral("user:geheim@127.0.0.1:%1").arg(proxy.port()) });
    EXPECT_EQ(InetGetText(QStringLiteral("http://radio.invalid/list"), 0),
            QStringLiteral("via proxy"));
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Proxy-Authorization"), "Basic dXNlcjpnZWhlaW0=");
    // This puts back the no-proxy setting from SetUp.
    NetProxy::set({ true, {} });
}

} // namespace
