// One full station check of the running kestrune-server over a catalogue of simulated
// stations on 127.0.0.1: most play MP3, a fraction is dead (connection refused), never
// answers, trickles a byte every half second, or moved permanently. For each number of
// connections, a fresh root and a fresh service: SIGUSR1 starts the check, the wall
// time runs until the service logs the end, the service's peak resident memory is its
// VmHWM, and /version.txt is asked for every 50 ms meanwhile (its latency is the
// service's other answers under the check).
//
//   kestrune_health_bench [stations] [connections...]      (defaults: 8000, 32 128)
#include "../../tests/audio/TestMedia.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How a simulated station behaves when asked for its stream.
enum class Kind { Good, Dead, Silent, Slow, Moved };

// A fixed spread over the catalogue: 8 % dead, 3 % silent, 4 % slow, 5 % moved.
Kind kindOf(int nr)
{
    // The last two digits choose the kind: nr 107 gives 7 (dead), 109 silent, 112 slow, 118 moved,
    // 150 good. The bands 0–7, 8–10, 11–14 and 15–19 give the 8, 3, 4 and 5 per cent.
    const int m = nr % 100;
    if (m < 8)
        return Kind::Dead;
    if (m < 11)
        return Kind::Silent;
    if (m < 15)
        return Kind::Slow;
    if (m < 20)
        return Kind::Moved;
    return Kind::Good;
}

// The simulated stations: one epoll thread, every connection non-blocking.
class StationServer {
public:
    // Binds to loopback port 0 so the kernel picks a free port, which getsockname then reads back.
    // The epoll thread starts last, after every field it uses has been set.
    explicit StationServer(std::string mp3)
        : m_mp3(std::move(mp3))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 4096);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.fd = m_listen;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &ev);
        m_thread = std::thread([this] { run(); });
    }
    ~StationServer()
    {
        // run checks m_stop at least every 50 ms through the epoll timeout, so the join returns
        // within about that long. The connections still open are closed afterwards.
        m_stop = true;
        m_thread.join();
        for (auto &[fd, c] : m_conns)
            ::close(fd);
        ::close(m_epoll);
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    // Per-connection state: in collects request bytes until the blank line, out holds the whole
    // reply, and sent counts the bytes already written.
    struct Conn {
        std::string in;
        std::string out;
        std::size_t sent = 0;
        bool answered = false;
        bool trickle = false; // a byte every 500 ms
        bool silent = false;
        // For a trickling connection, the time at which its next byte is due.
        Clock::time_point next;
    };

    void answer(int fd, Conn &c)
    {
        // The path lies between the first two spaces, so "GET /s/42 HTTP/1.1" gives "/s/42" and nr
        // 42. A path containing /neu is a redirect target and always plays, so a moved station's
        // second request succeeds.
        const std::size_t sp1 = c.in.find(' ');
        const std::size_t sp2 = c.in.find(' ', sp1 + 1);
        const std::string path = c.in.substr(sp1 + 1, sp2 - sp1 - 1);
        int nr = 0;
        std::sscanf(path.c_str(), "/s/%d", &nr);
        const bool moved = path.find("/neu") != std::string::npos;
        const Kind kind = moved ? Kind::Good : kindOf(nr);
        const std::string icy = "ICY 200 OK\r\nicy-name: Sender " + std::to_string(nr)
                + "\r\nicy-br: 128\r\nContent-Type: audio/mpeg\r\n\r\n";
        c.answered = true;
        switch (kind) {
        // A silent station never writes anything. Its connection stays open until the peer closes
        // it or the server stops.
        case Kind::Silent: c.silent = true; return;
        case Kind::Moved:
            // The redirect points to /s/NR/neu on the same server.
            c.out = "HTTP/1.1 301 Moved Permanently\r\nLocation: /s/" + std::to_string(nr)
                    + "/neu\r\nContent-Length: 0\r\n\r\n";
            break;
        case Kind::Slow:
            c.out = icy + m_mp3;
            c.trickle = true;
            // next = now, so the first byte goes out right away in the flush below; each later
            // byte waits 500 ms.
            c.next = Clock::now();
            break;
        default: c.out = icy + m_mp3; break;
        }
        flush(fd, c);
    }

    // False when the connection is done.
    bool flush(int fd, Conn &c)
    {
        // A trickle sends one byte and returns true with the next byte due in 500 ms. Otherwise it
        // writes as much as the kernel takes. EAGAIN returns true, to resume on the next EPOLLOUT
        // event; any other send error returns false; once everything is sent it returns false.
        while (c.sent < c.out.size()) {
            const std::size_t n = c.trickle ? 1 : c.out.size() - c.sent;
            const ssize_t w = ::send(fd, c.out.data() + c.sent, n, MSG_NOSIGNAL);
            if (w < 0)
                return errno == EAGAIN;
            c.sent += std::size_t(w);
            if (c.trickle) {
                c.next = Clock::now() + std::chrono::milliseconds(500);
                return true;
            }
        }
        return false;
    }

    // The connection is removed from epoll before the descriptor is closed, and its Conn is
    // erased. No reference to that Conn may be used after this call.
    void close(int fd)
    {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        m_conns.erase(fd);
    }

    void run()
    {
        epoll_event events[256];
        while (!m_stop) {
            // The 50 ms timeout lets the loop serve due trickle bytes and see m_stop even when no
            // event arrives.
            const int n = ::epoll_wait(m_epoll, events, 256, 50);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_listen) {
                    // Accepts until accept4 fails (EAGAIN when no connects are left), so one
                    // wake-up takes in every waiting connect. Each new socket is edge-triggered.
                    for (;;) {
                        const int c =
                                ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (c < 0)
                            break;
                        epoll_event ev {};
                        ev.events = EPOLLIN | EPOLLOUT | EPOLLET | EPOLLRDHUP;
                        ev.data.fd = c;
                        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c, &ev);
                        // Assigning a fresh Conn also clears any state left under a reused
                        // descriptor number.
                        m_conns[c] = Conn {};
                    }
                    continue;
                }
                auto it = m_conns.find(fd);
                if (it == m_conns.end())
                    continue;
                Conn &c = it->second;
                bool open = true;
                char buf[4096];
                // Edge-triggered sockets must be read until EAGAIN, or no further read event
                // comes. A return of 0 means the peer closed; any other error also ends the
                // connection.
                for (;;) {
                    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
                    if (r > 0) {
                        c.in.append(buf, std::size_t(r));
                        continue;
                    }
                    if (r == 0 || errno != EAGAIN)
                        open = false;
                    break;
                }
                // The answer is sent once, when the request head is complete. Later write-ready
                // events resume a partly sent reply.
                if (open && !c.answered && c.in.find("\r\n\r\n") != std::string::npos)
                    answer(fd, c);
                else if (open && c.answered && !c.trickle && !c.silent)
                    open = flush(fd, c);
                // A plain reply closes as soon as it is fully sent. Silent and trickling
                // connections close only when the peer goes away, or, for a trickle, when its last
                // byte is out.
                if (!open || (c.answered && !c.trickle && !c.silent && c.sent >= c.out.size()))
                    close(fd);
            }
            const auto now = Clock::now();
            // Finished trickles are collected first and closed after the loop, because close
            // erases from the map being iterated.
            std::vector<int> done;
            for (auto &[fd, c] : m_conns) {
                if (c.trickle && now >= c.next && !flush(fd, c))
                    done.push_back(fd);
            }
            for (const int fd : done)
                close(fd);
        }
    }

    const std::string m_mp3;
    int m_listen = -1, m_epoll = -1, m_port = 0;
    std::map<int, Conn> m_conns; // the server thread only
    // Atomic because the destructor sets it on another thread while run reads it.
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Binds port 0 to learn a free port, then closes it, so connects to that port are refused as long
// as nothing else takes it.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The list file as the catalogue step writes it, without the check fields (a list
// without them is taken as before).
void writeRoot(const std::string &root, int stations, int port, int deadPort, int connections)
{
    // Each measurement starts from an empty root: no database or log left from the previous
    // connection count.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const std::string s = "\xB2";
    std::ofstream list(root + "/listupdate.txt", std::ios::binary);
    list << "20260822" << s << "22.08.2026\n";
    for (int nr = 1; nr <= stations; ++nr) {
        // Dead stations point at the closed port, so their connects are refused. All other
        // stations go to the simulated server.
        const int p = kindOf(nr) == Kind::Dead ? deadPort : port;
        // Ten fields per line, as in the list file format, with city, web link and image left
        // empty.
        list << nr << s << "Sender " << nr << s << "http://127.0.0.1:" << p << "/s/" << nr << s
             << "Pop" << s << "GER" << s << s << "ger" << s << "128" << s << s << "\n";
    }
    list << "\n";
    std::ofstream(root + "/version.txt") << "0.1.0\n";
    // The connection count under test goes to Verbindungen; the other keys keep the same values
    // for every measurement.
    std::ofstream(root + "/kestrune-server.ini")
            << "[Pruefung]\nErlaubteAdressen=127.0.0.1\nHoechstensGestrichenProzent="
               "100\nHoechstensGeaendertProzent=100\nIntervall=0\nVerbindungen="
            << connections << "\n";
}

long vmHwmKb(pid_t pid)
{
    // VmHWM is the peak resident set in kB. The value follows the six-character prefix, and atol
    // skips the spaces before it: "VmHWM:   12345 kB" gives 12345. The result is -1 if the line is
    // absent.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// One GET on a fresh connection; milliseconds, or -1 when it failed.
double askVersion(int port)
{
    // The time includes connect, request and reading until the service closes the connection.
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    // The 5 s receive timeout turns a stalled service into a failed ask instead of a hang.
    timeval tv { 5, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    double ms = -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const char req[] = "GET /version.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        ::send(fd, req, sizeof req - 1, MSG_NOSIGNAL);
        std::string got;
        char buf[1024];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            got.append(buf, std::size_t(n));
        // Only a reply that starts with a 200 status line counts; anything else stays -1.
        if (got.rfind("HTTP/1.1 200", 0) == 0)
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    ::close(fd);
    return ms;
}

// The results of one measurement; everything stays zero or empty if the service did not start.
struct Figures {
    double wallS = 0;
    long peakKb = 0, baseKb = 0;
    std::string logLine;
    std::vector<double> latencies;
    int failedAsks = 0;
    std::uintmax_t databaseBytes = 0;
};

Figures measure(const std::string &bin, const std::string &root, int stations, int port,
        int deadPort, int connections)
{
    writeRoot(root, stations, port, deadPort, connections);
    const std::string log = root + "/service.log";
    const std::string out = root + "/service.out";
    const pid_t pid = ::fork();
    // The child sends stderr to service.log and stdout to service.out, then runs the service on
    // loopback port 0. If exec fails, it exits with 127.
    if (pid == 0) {
        const int e = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(e, 2);
        ::dup2(o, 1);
        ::execl(bin.c_str(), bin.c_str(), "--root", root.c_str(), "--listen", "127.0.0.1:0",
                nullptr);
        ::_exit(127);
    }
    const auto read = [](const std::string &path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    int servicePort = 0;
    for (int i = 0; i < 200 && servicePort == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string text = read(out);
        const auto at = text.find("127.0.0.1:");
        if (at != std::string::npos)
            servicePort = std::atoi(text.c_str() + at + 10);
    }
    Figures f;
    if (servicePort == 0) {
        std::fprintf(stderr, "service did not start\n");
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return f;
    }
    // A 500 ms settle time before the baseline peak, so start-up allocations count in the "before"
    // figure.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    f.baseKb = vmHwmKb(pid);
    const auto start = Clock::now();
    ::kill(pid, SIGUSR1);
    // Each turn sleeps 50 ms and then makes one ask, so a slow answer stretches the interval. The
    // whole log is read each turn. The end line stops the loop; a line with the colon form, or 900
    // s, counts as failure.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double ms = askVersion(servicePort);
        if (ms < 0)
            ++f.failedAsks;
        else
            f.latencies.push_back(ms);
        const std::string text = read(log);
        const auto done = text.find("Senderprüfung fertig");
        if (done != std::string::npos) {
            f.wallS = std::chrono::duration<double>(Clock::now() - start).count();
            // Keeps the log text from the end marker up to the end of its line, for the summary.
            f.logLine = text.substr(done, text.find('\n', done) - done);
            break;
        }
        if (text.find("Senderprüfung: ") != std::string::npos
                || std::chrono::duration<double>(Clock::now() - start).count() > 900) {
            std::fprintf(stderr, "check failed:\n%s\n", text.c_str());
            break;
        }
    }
    // The peak is read while the service still runs, because /proc/PID/status is gone once it has
    // been reaped.
    f.peakKb = vmHwmKb(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // After the stop the WAL is folded into the database file.
    std::error_code ec;
    f.databaseBytes = std::filesystem::file_size(root + "/health.sqlite", ec);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    const int stations = argc > 1 ? std::atoi(argv[1]) : 8000;
    std::vector<int> connections;
    for (int i = 2; i < argc; ++i)
        connections.push_back(std::atoi(argv[i]));
    if (connections.empty())
        connections = { 32, 128 };
    ::signal(SIGPIPE, SIG_IGN);
    // A 2 s 440 Hz sine encoded as 128 kbit/s MP3 is the body every playing station sends.
    const std::string mp3 = test::generatedMedia("bench_check_128.mp3",
            "sine=frequency=440:duration=2", "-c:a libmp3lame -b:a 128k -f mp3");
    // One simulated-station server and one closed port serve all connection counts.
    StationServer server(mp3);
    const int deadPort = closedPort();
    std::printf("%d stations: %d%% dead, %d%% silent, %d%% slow (a byte per 500 ms), %d%% moved\n",
            stations, 8, 3, 4, 5);
    std::printf("| connections | wall time | stations/s | service peak RSS (before) | /version.txt "
                "median / "
                "worst (asks, failed) |\n|---|---|---|---|---|\n");
    for (const int n : connections) {
        // The same root path is used for every count; measure clears it first, and it is removed
        // after each row.
        const std::string root =
                std::filesystem::temp_directory_path().string() + "/kestrune-health-bench";
        Figures f = measure(KESTRUNE_SERVER_BIN, root, stations, server.port(), deadPort, n);
        std::sort(f.latencies.begin(), f.latencies.end());
        // The upper middle of the sorted latencies; -1 when no ask succeeded.
        const double median = f.latencies.empty() ? -1 : f.latencies[f.latencies.size() / 2];
        const double worst = f.latencies.empty() ? -1 : f.latencies.back();
        // stations/s is stations divided by wall time: 8000 stations in 40 s give 200. The kB
        // figures are divided by 1024 for MiB.
        std::printf("| %d | %.1f s | %.0f | %.1f MiB (%.1f MiB) | %.2f ms / %.2f ms (%zu, %d) |\n",
                n, f.wallS, f.wallS > 0 ? stations / f.wallS : 0.0, f.peakKb / 1024.0,
                f.baseKb / 1024.0, median, worst, f.latencies.size(), f.failedAsks);
        std::printf("  %s; health.sqlite %.1f MiB\n", f.logLine.c_str(),
                double(f.databaseBytes) / (1 << 20));
        // Each row is flushed as soon as it is measured, so partial results show during long runs.
        std::fflush(stdout);
        std::filesystem::remove_all(root);
    }
    return 0;
}
