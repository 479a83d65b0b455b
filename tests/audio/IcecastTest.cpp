// The engine against a real Icecast 2 on 127.0.0.1, fed by the ffmpeg command:
// an MP3 mount with ICY metadata set through the admin interface, and an Ogg/Opus
// mount whose title travels inside the stream.

#include "Audio.h"
#include "StreamTitle.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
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

// A plain HTTP/1.0 GET on 127.0.0.1; returns the whole answer ("" when nobody answers).
std::string httpGet(int port, const std::string &pathAndQuery, const std::string &basicAuth = {})
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv { 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        std::string req = "GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
        if (!basicAuth.empty())
            req += "Authorization: Basic " + basicAuth + "\r\n";
        req += "\r\n";
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0 && answer.size() < 65536)
            answer.append(buf, std::size_t(n));
    }
    ::close(fd);
    return answer;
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

void terminate(pid_t &pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

bool onPath(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string percentEncode(const std::string &s)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_')
            out += char(c);
        else
            out += { '%', hex[c >> 4], hex[c & 15] };
    }
    return out;
}

struct Titles {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> metas;
    static void sync(audio::HSYNC, audio::DWORD channel, audio::DWORD, void *user)
    {
        auto *t = static_cast<Titles *>(user);
        const char *meta = audio::ChannelGetTags(channel, audio::TAG_META);
        std::lock_guard lock(t->mutex);
        t->metas.emplace_back(meta ? meta : "");
        t->cond.notify_all();
    }
};

class IcecastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("icecast2") || !onPath("ffmpeg"))
            GTEST_SKIP() << "icecast2 or ffmpeg missing";
        char tmpl[] = "/tmp/kestrune-icecast.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ::chmod(m_dir.c_str(), 0777); // icecast drops to nobody and writes its logs here
        m_port = freePort();
        const bool root = ::geteuid() == 0;
        std::ofstream(m_dir + "/icecast.xml")
                << "<icecast><limits><clients>20</clients><sources>4</sources><burst-size>65536</"
                   "burst-size>"
                   "<source-timeout>10</source-timeout></limits>"
                   "<authentication><source-password>hackme</source-password><admin-user>admin</"
                   "admin-user>"
                   "<admin-password>adminpw</admin-password></authentication>"
                   "<hostname>127.0.0.1</hostname><listen-socket><port>"
                << m_port
                << "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                   "<paths><basedir>"
                << m_dir << "</basedir><logdir>" << m_dir
                << "</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/"
                   "icecast2/admin</adminroot>"
                   "</paths><logging><accesslog>access.log</accesslog><errorlog>error.log</"
                   "errorlog>"
                   "<loglevel>2</loglevel></logging><security><chroot>0</chroot>"
                << (root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
                         : "")
                << "</security></icecast>\n";
        m_icecast = spawn({ "icecast2", "-c", m_dir + "/icecast.xml" }, m_dir + "/icecast.out");
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (httpGet(m_port, "/").empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        ASSERT_FALSE(httpGet(m_port, "/").empty()) << "icecast did not start";

        ASSERT_TRUE(audio::Init(audio::DEVICE_NOSOUND, 44100, 0));
        audio::SetConfig(audio::CONFIG_NET_TIMEOUT,
                audio::DWORD(test::envMs("KESTRUNE_TEST_NET_TIMEOUT_MS", 1500)));
        audio::SetProxy(nullptr);
    }

    void TearDown() override
    {
        audio::Free();
        for (pid_t &p : m_sources)
            terminate(p);
        terminate(m_icecast);
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // Starts an ffmpeg source that streams a sine tone in real time to `mount`.
    void feed(const std::string &mount, const std::vector<std::string> &codec,
            const std::string &contentType)
    {
        std::vector<std::string> args = { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
            "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-ac",
            "2" };
        args.insert(args.end(), codec.begin(), codec.end());
        const std::vector<std::string> out = { "-content_type", contentType, "-method", "PUT",
            "-auth_type", "basic", "-chunked_post", "0", "-send_expect_100", "1", "-headers",
            "ice-name: Kestrune Test\r\nice-bitrate: 128\r\nice-genre: Test\r\nice-public: 0\r\n",
            "http://source:hackme@127.0.0.1:" + std::to_string(m_port) + mount };
        args.insert(args.end(), out.begin(), out.end());
        m_sources.push_back(
                spawn(args, m_dir + "/ffmpeg" + std::to_string(m_sources.size()) + ".out"));
    }

    // The mount comes up once ffmpeg has logged in; creation is retried until then.
    audio::HSTREAM connect(const std::string &mount)
    {
        const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + mount;
        const auto until = std::chrono::steady_clock::now() + 15s;
        audio::HSTREAM h = 0;
        while (!h && std::chrono::steady_clock::now() < until) {
            h = audio::StreamCreateURL(url.c_str(), 0,
                    audio::STREAM_STATUS | audio::STREAM_BLOCK | audio::STREAM_AUTOFREE, nullptr,
                    nullptr);
            if (!h)
                std::this_thread::sleep_for(200ms);
        }
        return h;
    }

    std::string m_dir;
    int m_port = 0;
    pid_t m_icecast = -1;
    std::vector<pid_t> m_sources;
};

std::vector<std::string> tagList(const char *tags)
{
    std::vector<std::string> out;
    while (tags && *tags) {
        out.emplace_back(tags);
        tags += out.back().size() + 1;
    }
    return out;
}

} // namespace

TEST_F(IcecastTest, Mp3MountWithTitlesFromTheAdminInterfaceAndOpusMountWithInBandTitle)
{
    feed("/mp3", { "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3" }, "audio/mpeg");
    feed("/opus",
            { "-c:a", "libopus", "-b:a", "96k", "-metadata", "artist=Opus Artist", "-metadata",
                    "title=Opus Title", "-f", "ogg" },
            "application/ogg");

    const audio::HSTREAM mp3 = connect("/mp3");
    ASSERT_NE(mp3, 0u) << audio::ErrorGetCode();
    const auto icy = tagList(audio::ChannelGetTags(mp3, audio::TAG_ICY));
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-name:Kestrune Test"), icy.end());
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-br:128"), icy.end());
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-metaint:16000"), icy.end());
    EXPECT_EQ(audio::StreamGetFilePosition(mp3, audio::FILEPOS_END), 80000u);

    Titles titles;
    ASSERT_NE(audio::ChannelSetSync(mp3, audio::SYNC_META, 0, &Titles::sync, &titles), 0u);
    ASSERT_TRUE(audio::ChannelPlay(mp3, false));
    // A UTF-8 title with an en dash: Icecast passes it on as Latin-1 with an HTML entity.
    const std::string song = "Kestrune \xE2\x80\x93 Titel \xC3\xA4";
    const std::string admin = httpGet(m_port,
            "/admin/metadata?mount=/mp3&mode=updinfo&charset=UTF-8&song=" + percentEncode(song),
            "YWRtaW46YWRtaW5wdw=="); // admin:adminpw
    EXPECT_NE(admin.find("200"), std::string::npos) << admin;
    std::unique_lock lock(titles.mutex);
    ASSERT_TRUE(titles.cond.wait_for(lock, 15s, [&] {
        return !titles.metas.empty()
                && audio::streamTitle(titles.metas.back()) == u"Kestrune – Titel ä"_s;
    })) << (titles.metas.empty() ? std::string("no title") : titles.metas.back());
    lock.unlock();
    EXPECT_NE(audio::ChannelIsActive(mp3), audio::ACTIVE_STOPPED);

    const audio::HSTREAM opus = connect("/opus");
    ASSERT_NE(opus, 0u) << audio::ErrorGetCode();
    const char *meta = audio::ChannelGetTags(opus, audio::TAG_META);
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta, "StreamTitle='Opus Artist - Opus Title';");
    EXPECT_TRUE(audio::ChannelPlay(opus, false));
    EXPECT_TRUE(audio::StreamFree(opus));
    EXPECT_TRUE(audio::StreamFree(mp3));
}

// Titles as people type them, through a real server: none of them may look like a stream
// out of step, which would end (or, with STREAM_RECONNECT, reconnect) the connection.
TEST_F(IcecastTest, TitlesOfEveryShapeKeepTheConnection)
{
    feed("/mp3", { "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3" }, "audio/mpeg");
    const audio::HSTREAM mp3 = connect("/mp3");
    ASSERT_NE(mp3, 0u) << audio::ErrorGetCode();
    Titles titles;
    ASSERT_NE(audio::ChannelSetSync(mp3, audio::SYNC_META, 0, &Titles::sync, &titles), 0u);
    ASSERT_TRUE(audio::ChannelPlay(mp3, false));
    const std::string songs[] = {
        "A - B; C",
        "",
        "Guns N' Roses - Sweet Child o' Mine",
        "Rock';n';Roll",
        "Mot\xC3\xB6rhead \xE2\x80\x93 Ace of Spades \xF0\x9F\x8E\xB8", // Latin-1, entities
        "Tom & Jerry <Live> \"1999\"",
        std::string(1000, 'x'),
    };
    // Icecast sends the one pair "StreamTitle='...';": the whole field, even where it holds "';".
    const auto title = [](const std::string &meta) {
        const std::string_view head = "StreamTitle='", tail = "';";
        if (!meta.starts_with(head) || !meta.ends_with(tail))
            return QStringLiteral("(not one pair)");
        return audio::decodeTagText(std::string_view(meta).substr(
                head.size(), meta.size() - head.size() - tail.size()));
    };
    for (const auto &song : songs) {
        const std::string admin = httpGet(m_port,
                "/admin/metadata?mount=/mp3&mode=updinfo&charset=UTF-8&song=" + percentEncode(song),
                "YWRtaW46YWRtaW5wdw=="); // admin:adminpw
        EXPECT_NE(admin.find("200"), std::string::npos) << admin;
        std::unique_lock lock(titles.mutex);
        EXPECT_TRUE(titles.cond.wait_for(lock, 15s,
                [&] {
                    return !titles.metas.empty()
                            && title(titles.metas.back()) == QString::fromStdString(song);
                }))
                << song << " came as "
                << (titles.metas.empty() ? std::string() : titles.metas.back());
    }
    EXPECT_EQ(audio::StreamGetFilePosition(mp3, audio::FILEPOS_CONNECTED), 1u);
    EXPECT_EQ(audio::ChannelIsActive(mp3), audio::ACTIVE_PLAYING);
    EXPECT_TRUE(audio::StreamFree(mp3));
}
