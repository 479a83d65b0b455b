/*
 * Shared helpers for the audio benchmarks. A forked child serves a body over loopback as an ICY
 * station, sending a 64 KiB burst and then 50 ms slices in real time. FirstSound runs parec on the
 * default monitor, and a reader thread turns its samples into atomic timestamps that the caller
 * polls. The figures come from /proc and from wait4's rusage. Call startServer before any thread
 * starts; with FirstSound, construct it, arm it, then waitFrom or lastSoundAfter, then stop.
 */
#include "BenchSupport.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace bench {

namespace {
[[noreturn]] void serveForever(int listenFd, const std::string &body, const char *type, int kbps);
} // namespace

namespace {
// A station like a local Icecast: 64 KiB burst, then the stream in real time.
// Runs in a child process so that its work does not count as ours.
[[noreturn]] void serveForever(int listenFd, const std::string &body, const char *type, int kbps)
{
    // Failed accepts are retried. Each connection gets its own detached thread, and the body is
    // captured by reference, so it must live as long as the child; the callers keep it in a
    // static.
    for (;;) {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::thread([fd, &body, type, kbps] {
            readRequestHead(fd);
            // The reply is an ICY status line rather than HTTP, and the request itself is ignored.
            const std::string head = std::string("ICY 200 OK\r\nContent-Type: ") + type
                    + "\r\nicy-name:Bench\r\nicy-br:" + std::to_string(kbps) + "\r\n\r\n";
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            // At 128 kbit/s this is 128*1000/8/20 = 800 bytes per 50 ms step, or 16000 bytes a
            // second.
            const std::size_t perStep = std::size_t(kbps) * 1000 / 8 / 20; // every 50 ms
            // Like a listener joining a running station: mid-stream, not on a frame boundary.
            std::size_t pos = body.size() / 3 + 7;
            // Only the first step sends the burst; after it, each step sends perStep.
            std::size_t burst = 65536;
            auto next = Clock::now();
            for (;;) {
                std::size_t n = burst ? burst : perStep;
                burst = 0;
                while (n > 0) {
                    // Each send stops at the end of the body, and pos then wraps to 0, so the
                    // stream loops forever.
                    const std::size_t take = std::min(n, body.size() - pos);
                    // A peer that has gone away fails the send, and MSG_NOSIGNAL keeps that from
                    // raising SIGPIPE; the connection's thread then ends.
                    if (::send(fd, body.data() + pos, take, MSG_NOSIGNAL) <= 0) {
                        ::close(fd);
                        return;
                    }
                    pos = (pos + take) % body.size();
                    n -= take;
                }
                // The steps follow an absolute schedule, so a slow send shortens the next sleep
                // instead of lowering the rate.
                next += std::chrono::milliseconds(50);
                std::this_thread::sleep_until(next);
            }
        }).detach();
    }
}

} // namespace

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// For "abc": blocks = 1, and the result is the byte 1, "abc" and 13 NULs, 17 bytes in all.
std::string icyBlock(const std::string &text)
{
    const std::size_t blocks = (text.size() + 15) / 16;
    std::string b(1, char(blocks));
    b += text;
    b.append(blocks * 16 - text.size(), '\0');
    return b;
}

int listenLoopback(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The zeroed address leaves port 0, so the kernel picks a free port, which getsockname then
    // reads back.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(fd, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

// What arrives is discarded; this only consumes the request until its blank line, a closed peer or
// a read error.
void readRequestHead(int fd)
{
    char buf[4096];
    std::string req;
    while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        req.append(buf, std::size_t(n));
    }
}

Server startServer(const std::string &body, const char *type, int kbps)
{
    Server s;
    const int fd = listenLoopback(&s.port);
    s.pid = ::fork();
    // The child never returns from serveForever; the parent closes its copy of the listening
    // socket, so only the child accepts.
    if (s.pid == 0)
        serveForever(fd, body, type, kbps);
    ::close(fd);
    return s;
}

pid_t spawn(const std::vector<std::string> &args, const std::string &errorLog)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        // Standard error falls back to /dev/null when no log is named or the log cannot be opened.
        const int err = errorLog.empty()
                ? -1
                : ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(err >= 0 ? err : devnull, 2);
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // In the child, a failed exec ends it with status 127.
    return pid;
}

double cpuSecondsOf(pid_t pid) // utime + stime from /proc
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The command name in parentheses may hold spaces or ')', so parsing starts after the last
    // ')', at field 3 (the state).
    const auto close = stat.rfind(')');
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // utime and stime are fields 14 and 15, counted in clock ticks: 250 ticks at 100 per second
    // give 2.5 s.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

double peakMiBOfSelf()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // VmHWM is given in kB, so dividing by 1024 gives MiB; without the line the result is 0.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void stopServer(Server &server)
{
    if (server.pid > 0) {
        ::kill(server.pid, SIGKILL);
        ::waitpid(server.pid, nullptr, 0);
        // Resetting the pid makes a second call do nothing.
        server.pid = -1;
    }
}

FirstSound::FirstSound()
{
    int fds[2];
    // Without a pipe there is no recorder, and m_pid stays -1.
    if (::pipe(fds) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("parec", "parec", "-d", "@DEFAULT_MONITOR@", "--raw", "--format=s16le",
                "--rate=44100", "--channels=2", "--latency-msec=10", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closed the write end, so read sees end of file once parec exits, and the thread
    // ends.
    m_thread = std::thread([this, fd = fds[0]] {
        std::int16_t buf[1024];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            // Bytes are counted even before arming, so the constructor can tell when parec
            // delivers steadily.
            m_bytes += std::size_t(n);
            if (m_armed) {
                // n / 2 samples of 16 bits. The first one above 64 marks the whole block: m_last
                // moves on every such block, and m_when is set only once.
                for (ssize_t i = 0; i < n / 2; ++i) {
                    if (std::abs(int(buf[i])) > 64) {
                        const auto now = Clock::now();
                        m_last = now;
                        if (!m_heard) {
                            m_when = now;
                            m_heard = true;
                        }
                        break;
                    }
                }
            }
        }
        ::close(fd);
    });
    // Wait until parec delivers steadily (its first second comes late and in one piece).
    const auto until = Clock::now() + std::chrono::seconds(10);
    // 44100 * 4 * 2 = 352800 bytes, two seconds of 16-bit stereo; it waits at most 10 s.
    while (m_bytes < 44100 * 4 * 2 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FirstSound::~FirstSound()
{
    stop();
}

void FirstSound::stop()
{
    // parec is ended first so that its pipe closes and the join below returns.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_thread.joinable())
        m_thread.join();
}

double FirstSound::waitFrom(Clock::time_point start, double limit)
{
    // Polls once a millisecond until the reader thread sets m_heard or the limit passes.
    while (!m_heard && Clock::now() - start < std::chrono::duration<double>(limit))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_heard ? std::chrono::duration<double>(m_when.load() - start).count() : -1.0;
}

double FirstSound::lastSoundAfter(Clock::time_point t) const
{
    const Clock::time_point last = m_last.load();
    // A last sound at or before t gives 0.
    return last > t ? std::chrono::duration<double>(last - t).count() : 0.0;
}

Figures runFfplay(const std::string &url, double seconds)
{
    Figures f;
    FirstSound watch;
    watch.arm();
    const auto start = Clock::now();
    const pid_t pid = spawn({ "ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", url });
    f.firstAudio = watch.waitFrom(start);
    watch.stop();
    // The watcher is stopped before the CPU window, and a second is left for the burst to settle.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = cpuSecondsOf(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    f.cpuShare =
            (cpuSecondsOf(pid) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
    ::kill(pid, SIGTERM);
    rusage ru {};
    ::wait4(pid, nullptr, 0, &ru);
    // ru_maxrss is in KiB, so this gives MiB.
    f.peakMiB = double(ru.ru_maxrss) / 1024.0;
    return f;
}

Figures runFloor(const std::string &url)
{
    Figures f;
    const pid_t pid = spawn({ "ffmpeg", "-nostdin", "-loglevel", "quiet", "-i", url, "-t", "20",
            "-f", "null", "-" });
    rusage ru {};
    ::wait4(pid, nullptr, 0, &ru);
    const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
            + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    // CPU per second of audio: 0.4 CPU seconds over the 20 s give 0.02, which is 2 %.
    f.cpuShare = cpu / 20.0;
    f.peakMiB = double(ru.ru_maxrss) / 1024.0;
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper middle value: of four values, index 2; an empty
    // vector gives 0.
    return v.empty() ? 0 : v[v.size() / 2];
}

Figures medianOf(const std::vector<Figures> &runs)
{
    // Each field gets its own median, so one resulting Figures may combine values from different
    // runs.
    std::vector<double> a, c, m, k, s;
    for (const auto &r : runs) {
        a.push_back(r.firstAudio);
        k.push_back(r.created);
        s.push_back(r.stopToSilence);
        c.push_back(r.cpuShare);
        m.push_back(r.peakMiB);
    }
    Figures f;
    f.firstAudio = median(a);
    f.created = median(k);
    f.stopToSilence = median(s);
    f.cpuShare = median(c);
    f.peakMiB = median(m);
    return f;
}

bool makeMedia(const std::string &path, const std::string &codec, int seconds)
{
    // `test -s` skips encoding when a non-empty file is already there, and that counts as success.
    const std::string cmd = "test -s " + path
            + " || ffmpeg -nostdin -loglevel error -y -f lavfi -i "
              "'sine=frequency=440:sample_rate=44100:duration="
            + std::to_string(seconds) + "' -ac 2 " + codec + " " + path;
    return std::system(cmd.c_str()) == 0;
}

} // namespace bench
