// Plays a local 128 kbit/s MP3 stream and an AAC one to the sound server's null sink
// and prints, beside ffplay and the decoding floor (ffmpeg -f null) on the same
// stream: CPU per second of audio, peak memory, and the time from the create call
// to the first sound on the sink's monitor. Medians of the runs.
//
// Needs PULSE_SERVER pointing at a sound server whose default sink is a null sink
// (bench/audio/run.sh starts one). Usage: kestrune_audio_bench [seconds] [runs]

#include "Audio.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A station like a local Icecast: 64 KiB burst, then the stream in real time.
// Runs in a child process so that its work does not count as ours.
[[noreturn]] void serveForever(int listenFd, const std::string &body, const char *type, int kbps)
{
    for (;;) {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::thread([fd, &body, type, kbps] {
            char buf[4096];
            std::string req;
            while (req.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                req.append(buf, std::size_t(n));
            }
            const std::string head = std::string("ICY 200 OK\r\nContent-Type: ") + type
                + "\r\nicy-name:Bench\r\nicy-br:" + std::to_string(kbps) + "\r\n\r\n";
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            const std::size_t perStep = std::size_t(kbps) * 1000 / 8 / 20; // every 50 ms
            // Like a listener joining a running station: mid-stream, not on a frame boundary.
            std::size_t pos = body.size() / 3 + 7;
            std::size_t burst = 65536;
            auto next = Clock::now();
            for (;;) {
                std::size_t n = burst ? burst : perStep;
                burst = 0;
                while (n > 0) {
                    const std::size_t take = std::min(n, body.size() - pos);
                    if (::send(fd, body.data() + pos, take, MSG_NOSIGNAL) <= 0) {
                        ::close(fd);
                        return;
                    }
                    pos = (pos + take) % body.size();
                    n -= take;
                }
                next += std::chrono::milliseconds(50);
                std::this_thread::sleep_until(next);
            }
        }).detach();
    }
}

struct Server
{
    pid_t pid = -1;
    int port = 0;
};

Server startServer(const std::string &body, const char *type, int kbps)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(fd, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    Server s;
    s.port = ntohs(addr.sin_port);
    s.pid = ::fork();
    if (s.pid == 0)
        serveForever(fd, body, type, kbps);
    ::close(fd);
    return s;
}

pid_t spawn(const std::vector<std::string> &args)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Watches the null sink's monitor for the first sample above |64| (about -54 dBFS).
class FirstSound
{
public:
    FirstSound()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execlp("parec", "parec", "-d", "@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--rate=44100",
                     "--channels=2", "--latency-msec=10", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_thread = std::thread([this, fd = fds[0]] {
            std::int16_t buf[1024];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                m_bytes += std::size_t(n);
                if (m_armed && !m_heard) {
                    for (ssize_t i = 0; i < n / 2; ++i) {
                        if (std::abs(int(buf[i])) > 64) {
                            m_when = Clock::now();
                            m_heard = true;
                            break;
                        }
                    }
                }
            }
            ::close(fd);
        });
        // Wait until parec delivers steadily (its first second comes late and in one piece).
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (m_bytes < 44100 * 4 * 2 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FirstSound() { stop(); }
    // Ends the recording, so that reading it costs no CPU while ours is measured.
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    void arm() { m_armed = true; }
    // Seconds from `start` to the first sound, or -1 after `limit` seconds of silence.
    double waitFrom(Clock::time_point start, double limit = 15.0)
    {
        while (!m_heard && Clock::now() - start < std::chrono::duration<double>(limit))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_heard ? std::chrono::duration<double>(m_when.load() - start).count() : -1.0;
    }

private:
    pid_t m_pid = -1;
    std::thread m_thread;
    std::atomic<bool> m_armed{false};
    std::atomic<std::size_t> m_bytes{0};
    std::atomic<bool> m_heard{false};
    std::atomic<Clock::time_point> m_when{};
};

double cpuSecondsOf(pid_t pid) // utime + stime from /proc
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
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
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

double peakMiBOfSelf()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

struct Figures
{
    double firstAudio = -1; // s
    double created = -1;    // s until StreamCreateURL returned
    double cpuShare = 0;    // CPU seconds per second of audio
    double peakMiB = 0;
};

Figures runEngine(const std::string &url, double seconds)
{
    Figures f;
    FirstSound watch;
    audio::Init(-1, 44100, 0);
    audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 9000);
    audio::SetConfig(audio::CONFIG_NET_PREBUF, 0);
    watch.arm();
    const auto start = Clock::now();
    const audio::HSTREAM h = audio::StreamCreateURL(url.c_str(), 0, 0x940000, nullptr, nullptr);
    if (!h) {
        std::fprintf(stderr, "create failed: %d\n", audio::ErrorGetCode());
        audio::Free();
        return f;
    }
    f.created = std::chrono::duration<double>(Clock::now() - start).count();
    audio::ChannelPlay(h, false);
    f.firstAudio = watch.waitFrom(start);
    watch.stop();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // settle after the burst
    const double cpu0 = cpuSecondsOf(::getpid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    f.cpuShare = (cpuSecondsOf(::getpid()) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
    audio::StreamFree(h);
    audio::Free();
    f.peakMiB = peakMiBOfSelf();
    return f;
}

Figures runFfplay(const std::string &url, double seconds)
{
    Figures f;
    FirstSound watch;
    watch.arm();
    const auto start = Clock::now();
    const pid_t pid = spawn({"ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", url});
    f.firstAudio = watch.waitFrom(start);
    watch.stop();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = cpuSecondsOf(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    f.cpuShare = (cpuSecondsOf(pid) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
    ::kill(pid, SIGTERM);
    rusage ru{};
    ::wait4(pid, nullptr, 0, &ru);
    f.peakMiB = double(ru.ru_maxrss) / 1024.0;
    return f;
}

Figures runFloor(const std::string &url)
{
    Figures f;
    const pid_t pid = spawn({"ffmpeg", "-nostdin", "-loglevel", "quiet", "-i", url, "-t", "20", "-f", "null", "-"});
    rusage ru{};
    ::wait4(pid, nullptr, 0, &ru);
    const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    f.cpuShare = cpu / 20.0;
    f.peakMiB = double(ru.ru_maxrss) / 1024.0;
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Figures medianOf(const std::vector<Figures> &runs)
{
    std::vector<double> a, c, m, k;
    for (const auto &r : runs) {
        a.push_back(r.firstAudio);
        k.push_back(r.created);
        c.push_back(r.cpuShare);
        m.push_back(r.peakMiB);
    }
    return {median(a), median(k), median(c), median(m)};
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string media = argc > 3 ? argv[3] : "/tmp/kestrune-bench";
    std::system(("mkdir -p " + media).c_str());
    struct Case { const char *name; const char *file; const char *codec; const char *type; };
    const Case cases[] = {
        {"MP3 128 kbit/s", "bench.mp3", "-c:a libmp3lame -b:a 128k -f mp3", "audio/mpeg"},
        {"AAC 128 kbit/s", "bench.aac", "-c:a aac -b:a 128k -f adts", "audio/aac"},
    };
    // The servers fork before Qt or any thread starts.
    std::vector<Server> servers;
    for (const auto &c : cases) {
        const std::string path = media + "/" + c.file;
        const std::string cmd = "test -s " + path + " || ffmpeg -nostdin -loglevel error -y -f lavfi -i "
            "'sine=frequency=440:sample_rate=44100:duration=60' -ac 2 " + c.codec + " " + path;
        if (std::system(cmd.c_str()) != 0)
            return 1;
        static std::vector<std::string> bodies; // outlive the fork
        bodies.push_back(readFile(path));
        servers.push_back(startServer(bodies.back(), c.type, 128));
    }
    QCoreApplication app(argc, argv);

    std::printf("Each figure the median of %d runs; CPU over %.0f s of steady playing (floor: ffmpeg -t 20 "
                "-f null, whole run).\n", runs, seconds);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string url = "http://127.0.0.1:" + std::to_string(servers[i].port) + "/";
        std::vector<Figures> ours, ffplay, floor;
        for (int r = 0; r < runs; ++r) {
            ours.push_back(runEngine(url, seconds));
            ffplay.push_back(runFfplay(url, seconds));
            floor.push_back(runFloor(url));
        }
        const Figures o = medianOf(ours), p = medianOf(ffplay), fl = medianOf(floor);
        std::printf("\n%s\n", cases[i].name);
        std::printf("  %-28s %10s %10s %10s\n", "", "kestrune", "ffplay", "floor");
        std::printf("  %-28s %10.3f %10s %10s\n", "StreamCreateURL returned (s)", o.created, "-", "-");
        std::printf("  %-28s %10.3f %10.3f %10s\n", "first audio (s)", o.firstAudio, p.firstAudio, "-");
        std::printf("  %-28s %9.2f%% %9.2f%% %9.2f%%\n", "CPU, share of one core", 100 * o.cpuShare,
                    100 * p.cpuShare, 100 * fl.cpuShare);
        std::printf("  %-28s %10.1f %10.1f %10.1f\n", "peak memory (MiB)", o.peakMiB, p.peakMiB, fl.peakMiB);
        std::printf("  ratios: CPU kestrune/floor %.2f, kestrune/ffplay %.2f; first audio kestrune/ffplay %.2f; "
                    "memory kestrune/ffplay %.2f\n",
                    o.cpuShare / fl.cpuShare, o.cpuShare / p.cpuShare, o.firstAudio / p.firstAudio,
                    o.peakMiB / p.peakMiB);
        std::fflush(stdout);
    }
    for (auto &s : servers) {
        ::kill(s.pid, SIGKILL);
        ::waitpid(s.pid, nullptr, 0);
    }
    return 0;
}
