// Every way a creation can fail ends in 0 and the right error code, within the time-out.

#include "EngineFixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace test;

namespace {

using Setup = std::function<std::string(FixtureServer &)>; // installs routes, returns the URL

// Registers a route that sends a fixed head, then the body. With holdAfter it calls hold on the
// connection after the body; the TextAsAudio and StallAfterHeaders cases use this.
void reply(FixtureServer &s, const std::string &path, const std::string &status,
           const std::vector<std::string> &headers, const std::string &body, bool holdAfter = false)
{
    // The lambda captures everything by value, so the route does not depend on reply's parameters
    // after reply returns.
    s.route(path, [=](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead(status, headers));
        c.send(body);
        if (holdAfter)
            c.hold();
    });
}

std::string repeated(const std::string &text, std::size_t bytes)
{
    std::string out;
    // Appends whole copies, so the result is the first multiple of the text's length at or above
    // bytes. For example, 12-character text with 3000 bytes gives exactly 3000.
    while (out.size() < bytes)
        out += text;
    return out;
}

// One parameter row. setup installs routes on the fixture server and returns the URL to open.
// error is the code expected once creation has returned 0. followPlaylists sets
// CONFIG_NET_PLAYLIST.
struct FailureCase
{
    const char *name;
    Setup setup;
    int error;
    bool followPlaylists = true;
};

// Lets GoogleTest print a case by its name instead of dumping its bytes.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailureTest : public EngineTest, public ::testing::WithParamInterface<FailureCase>
{
};

} // namespace

TEST_P(FailureTest, CreationFailsWithTheRightCode)
{
    const FailureCase &c = GetParam();
    // Set before setup, so every case starts from a known playlist setting; only
    // PlaylistNotFollowed turns it off.
    audio::SetConfig(audio::CONFIG_NET_PLAYLIST, c.followPlaylists ? 1 : 0);
    const std::string url = c.setup(server);
    Recorder rec;
    // Every case must fail, with handle 0, and only then is the recorded error code compared.
    EXPECT_EQ(create(url, &rec), 0u);
    EXPECT_EQ(audio::ErrorGetCode(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, FailureTest,
    ::testing::Values(
        FailureCase{"NotFound", [](FixtureServer &s) { return s.url("/nothing"); }, audio::ERROR_FILEOPEN},
        FailureCase{"ServerError",
                    [](FixtureServer &s) {
                        reply(s, "/500", "HTTP/1.1 500 Internal Server Error", {"Content-Length: 5"}, "oops!");
                        return s.url("/500");
                    },
                    audio::ERROR_FILEOPEN},
        FailureCase{"Refused",
                    [](FixtureServer &) {
                        FixtureServer closed; // bound, then gone: nothing listens on its port
                        const std::string url = closed.url("/x");
                        closed.stop();
                        return url;
                    },
                    audio::ERROR_FILEOPEN},
        FailureCase{"NotAUrl", [](FixtureServer &) { return std::string("kein link"); }, audio::ERROR_FILEOPEN},
        FailureCase{"OtherScheme", [](FixtureServer &) { return std::string("ftp://127.0.0.1/x.mp3"); },
                    audio::ERROR_FILEOPEN},
        FailureCase{"HtmlPage",
                    [](FixtureServer &s) {
                        // A 200 answer with a readable body of 3000 repeated bytes that is an HTML
                        // page, not audio.
                        reply(s, "/page", "HTTP/1.1 200 OK", {"Content-Type: text/html"},
                              "<html><body>" + repeated("Willkommen! ", 3000) + "</body></html>");
                        return s.url("/page");
                    },
                    audio::ERROR_FILEFORM},
        FailureCase{"TextAsAudio",
                    [](FixtureServer &s) {
                        // Claims MPEG audio under an ICY status line, but the 400000-byte body is
                        // text. The expected code is a format error, not a time-out, even though
                        // the line is held afterwards.
                        reply(s, "/text", "ICY 200 OK", {"Content-Type: audio/mpeg", "icy-br:128"},
                              repeated("this is not audio at all ", 400000), true);
                        return s.url("/text");
                    },
                    audio::ERROR_FILEFORM},
        FailureCase{"PlainTextNoPlaylist",
                    [](FixtureServer &s) {
                        // text/plain with a body that has no playlist form.
                        reply(s, "/plain", "HTTP/1.0 200 OK", {"Content-Type: text/plain"}, "hello\n");
                        return s.url("/plain");
                    },
                    audio::ERROR_FILEFORM},
        FailureCase{"EmptyBody",
                    [](FixtureServer &s) {
                        // Declares audio but sends a zero-length body.
                        reply(s, "/empty", "HTTP/1.1 200 OK", {"Content-Type: audio/mpeg", "Content-Length: 0"}, "");
                        return s.url("/empty");
                    },
                    audio::ERROR_FILEFORM},
        FailureCase{"NeverAnswers",
                    [](FixtureServer &s) {
                        // The route answers nothing and holds the connection, so only the network
                        // time-out can end the creation.
                        s.route("/mute", [](const FixtureServer::Request &, FixtureServer::Connection &c) { c.hold(); });
                        return s.url("/mute");
                    },
                    audio::ERROR_TIMEOUT},
        FailureCase{"StallAfterHeaders",
                    [](FixtureServer &s) {
                        // Headers arrive and then no data at all, with the line kept open.
                        reply(s, "/headers-only", "ICY 200 OK", {"Content-Type: audio/mpeg"}, "", true);
                        return s.url("/headers-only");
                    },
                    audio::ERROR_TIMEOUT},
        FailureCase{"RedirectLoop",
                    [](FixtureServer &s) {
                        // Each answer redirects to the same path, so following it never reaches a
                        // stream; creation must give up with a file-open error.
                        reply(s, "/loop", "HTTP/1.1 302 Found", {"Location: /loop", "Content-Length: 0"}, "");
                        return s.url("/loop");
                    },
                    audio::ERROR_FILEOPEN},
        FailureCase{"PlaylistOfItself",
                    [](FixtureServer &s) {
                        // Two playlists that point at each other, with the first also pointing at
                        // itself, so no entry leads to audio.
                        reply(s, "/self.pls", "HTTP/1.1 200 OK", {"Content-Type: audio/x-scpls"},
                              "[playlist]\nFile1=" + s.url("/self.pls") + "\nFile2=" + s.url("/other.m3u") + "\n");
                        reply(s, "/other.m3u", "HTTP/1.1 200 OK", {"Content-Type: audio/x-mpegurl"},
                              s.url("/self.pls") + "\n");
                        return s.url("/self.pls");
                    },
                    audio::ERROR_FILEOPEN},
        FailureCase{"PlaylistOfDeadEntries",
                    [](FixtureServer &s) {
                        // Both entries point at paths that have no route.
                        reply(s, "/dead.m3u", "HTTP/1.1 200 OK", {"Content-Type: audio/x-mpegurl"},
                              "#EXTM3U\n" + s.url("/gone1") + "\n" + s.url("/gone2") + "\n");
                        return s.url("/dead.m3u");
                    },
                    audio::ERROR_FILEOPEN},
        FailureCase{"HlsVariantNotFound",
                    [](FixtureServer &s) {
                        // A master HLS playlist whose only variant path has no route.
                        reply(s, "/hls.m3u8", "HTTP/1.1 200 OK", {"Content-Type: application/vnd.apple.mpegurl"},
                              "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\ngone/live.m3u8\n");
                        return s.url("/hls.m3u8");
                    },
                    audio::ERROR_FILEOPEN},
        FailureCase{"HlsWithoutAudio",
                    [](FixtureServer &s) {
                        // The only variant declares a CODECS list with no audio codec in it, which
                        // must give a format error.
                        reply(s, "/tv.m3u8", "HTTP/1.1 200 OK", {"Content-Type: application/vnd.apple.mpegurl"},
                              "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.4d401f\"\nv.m3u8\n");
                        return s.url("/tv.m3u8");
                    },
                    audio::ERROR_FILEFORM},
        FailureCase{"HlsSegmentsMissing",
                    [](FixtureServer &s) {
                        // A media playlist whose only segment has no route; here the expected code
                        // is a time-out, not a file-open error.
                        reply(s, "/live.m3u8", "HTTP/1.1 200 OK", {"Content-Type: application/vnd.apple.mpegurl"},
                              "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg1.ts\n");
                        return s.url("/live.m3u8");
                    },
                    audio::ERROR_TIMEOUT},
        FailureCase{"PlaylistNotFollowed",
                    [](FixtureServer &s) {
                        // With followPlaylists false, a pls file that would otherwise be followed
                        // must be rejected as a format.
                        reply(s, "/p.pls", "HTTP/1.1 200 OK", {"Content-Type: audio/x-scpls"},
                              "[playlist]\nFile1=" + s.url("/x") + "\n");
                        return s.url("/p.pls");
                    },
                    audio::ERROR_FILEFORM, false}),
    [](const auto &param) { return std::string(param.param.name); });

namespace {

// A TLS server with a self-signed certificate, by the openssl command, on 127.0.0.1.
class SelfSignedTlsServer
{
public:
    // Each step that fails returns early and leaves m_pid at -1, so ready reports false. m_dir is
    // set only after mkdtemp has succeeded, so the destructor removes only a directory it created.
    SelfSignedTlsServer()
    {
        char tmpl[] = "/tmp/kestrune-tls.XXXXXX";
        if (!::mkdtemp(tmpl))
            return;
        m_dir = tmpl;
        const std::string gen = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout "
            + m_dir + "/key.pem -out " + m_dir + "/cert.pem >/dev/null 2>&1";
        if (std::system(gen.c_str()) != 0)
            return;
        // Borrows a port the fixture server could bind, and releases it before the child binds it.
        FixtureServer probe; // a free port on 127.0.0.1
        m_port = probe.port();
        probe.stop();
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string accept = "127.0.0.1:" + std::to_string(m_port);
            const std::string cert = m_dir + "/cert.pem", key = m_dir + "/key.pem";
            // Silences openssl's output in the child only.
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
                     cert.c_str(), "-key", key.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    ~SelfSignedTlsServer()
    {
        // The child is terminated and reaped before its key and certificate files are removed.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }
    // Up and accepting connections (bounded wait).
    bool ready() const
    {
        // Polls for up to 10 seconds with plain TCP connects to the loopback. Each attempt opens
        // and closes its own socket.
        return m_pid > 0 && eventually([this] {
                   const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                   sockaddr_in addr{};
                   addr.sin_family = AF_INET;
                   addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                   addr.sin_port = htons(std::uint16_t(m_port));
                   const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
                   ::close(fd);
                   return ok;
               }, std::chrono::seconds(10));
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

} // namespace

TEST_F(EngineTest, TlsCertificatesAreVerified)
{
    // A certificate nobody vouches for is refused: verification stays on.
    SelfSignedTlsServer tls;
    ASSERT_TRUE(tls.ready());
    // Opening the https URL must fail with ERROR_SSL, not with a generic open error.
    EXPECT_EQ(create(tls.url()), 0u);
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_SSL);
}
