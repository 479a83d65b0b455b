// The station check against a real Icecast 2 on 127.0.0.1, fed live by the ffmpeg
// command: an MP3 and an Ogg/Opus mount are recognised with name, codec and rate; a
// mount without a source is a failing station.
#include "CatalogueCheck.h"

#include <QString>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool answers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

pid_t spawn(const std::vector<std::string> &args, const std::string &logFile)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, 1);
        ::dup2(log, 2);
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

bool onPath(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class HealthIcecastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("icecast2") || !onPath("ffmpeg"))
            GTEST_SKIP() << "icecast2 or ffmpeg missing";
        char tmpl[] = "/tmp/kestrune-check-icecast.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ::chmod(m_dir.c_str(), 0777); // icecast drops to nobody and writes its logs here
        m_port = freePort();
        std::ofstream(m_dir + "/icecast.xml")
                << "<icecast><limits><clients>20</clients><sources>4</sources><burst-size>65536</"
                   "burst-size>"
                   "<source-timeout>10</source-timeout></limits><authentication>"
                   "<source-password>hackme</source-password><admin-user>admin</admin-user>"
                   "<admin-password>adminpw</admin-password></authentication><hostname>127.0.0.1</"
                   "hostname>"
                   "<listen-socket><port>"
                << m_port
                << "</port><bind-address>127.0.0.1</bind-address></listen-socket><paths><basedir>"
                << m_dir << "</basedir><logdir>" << m_dir
                << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
                   "<adminroot>/usr/share/icecast2/admin</adminroot></paths><logging>"
                   "<accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</"
                   "loglevel>"
                   "</logging><security><chroot>0</chroot>"
                << (::geteuid() == 0 ? "<changeowner><user>nobody</user><group>nogroup</group></"
                                       "changeowner>"
                                     : "")
                << "</security></icecast>\n";
        m_pids.push_back(
                spawn({ "icecast2", "-c", m_dir + "/icecast.xml" }, m_dir + "/icecast.out"));
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!answers(m_port) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(answers(m_port)) << "icecast did not start";
    }

    void TearDown() override
    {
        for (pid_t p : m_pids) {
            ::kill(p, SIGTERM);
            ::waitpid(p, nullptr, 0);
        }
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // An ffmpeg source streaming a tone in real time to `mount`.
    void feed(const std::string &mount, const std::vector<std::string> &codec,
            const std::string &type)
    {
        std::vector<std::string> args = { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
            "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-ac",
            "2" };
        args.insert(args.end(), codec.begin(), codec.end());
        const std::vector<std::string> out = { "-content_type", type, "-method", "PUT",
            "-auth_type", "basic", "-chunked_post", "0", "-send_expect_100", "1", "-headers",
            "ice-name: Kestrune Test\r\nice-bitrate: 128\r\nice-genre: Test\r\nice-public: 0\r\n",
            "http://source:hackme@127.0.0.1:" + std::to_string(m_port) + mount };
        args.insert(args.end(), out.begin(), out.end());
        m_pids.push_back(spawn(args, m_dir + "/ffmpeg" + std::to_string(m_pids.size()) + ".out"));
    }

    QString url(const char *mount) const
    {
        return u"http://127.0.0.1:"_s + QString::number(m_port) + QString::fromLatin1(mount);
    }

    std::string m_dir;
    int m_port = 0;
    std::vector<pid_t> m_pids;
};

TEST_F(HealthIcecastTest, LiveMountsAreRecognisedAndAMountWithoutSourceFails)
{
    feed("/mp3", { "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3" }, "audio/mpeg");
    feed("/opus", { "-c:a", "libopus", "-b:a", "96k", "-f", "ogg" }, "application/ogg");
    const QList<CheckStation> stations = { { 1, url("/mp3"), u"mp3"_s, 128 },
        { 2, url("/opus"), u"opus"_s, 96 }, { 3, url("/leer"), u"leer"_s, 128 } };
    ProbeLimits limits;
    limits.targets.allowedAddresses = { "127.0.0.1" }; // the local Icecast
    limits.totalMs = 10000;
    CatalogueCheck check(limits, 3);
    // The mounts come up once ffmpeg has logged in: checked again until both play.
    std::map<QString, ProbeResult> results;
    const auto until = std::chrono::steady_clock::now() + 20s;
    do {
        results.clear();
        check.run(stations,
                [&](const CheckStation &s, const ProbeResult &r) { results[s.name] = r; });
    } while (!(results[u"mp3"_s].ok && results[u"opus"_s].ok)
            && std::chrono::steady_clock::now() < until);

    const ProbeResult &mp3 = results[u"mp3"_s];
    ASSERT_TRUE(mp3.ok) << mp3.failure.toStdString();
    EXPECT_EQ(mp3.codec, u"mp3"_s);
    EXPECT_EQ(mp3.icyName, u"Kestrune Test"_s);
    EXPECT_EQ(mp3.icyGenre, u"Test"_s);
    EXPECT_EQ(mp3.bitrate(), 128);
    EXPECT_GE(mp3.firstAudioMs, 0);
    const ProbeResult &opus = results[u"opus"_s];
    ASSERT_TRUE(opus.ok) << opus.failure.toStdString();
    EXPECT_EQ(opus.codec, u"opus"_s);
    const ProbeResult &empty = results[u"leer"_s];
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.failure, u"HTTP 404"_s);
}

} // namespace
