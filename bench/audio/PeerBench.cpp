// Kestrune beside the peer players, as a new user runs them, in one run: each player is
// its own process playing the same local 128 kbit/s MP3 station (a 64 KiB burst, then
// real time) to the null sink. Kestrune is the installed program with its window on an
// X server, started from the media controls' Play (what the play button does); the
// peers play without a window.
//
// Per player: first sound after launch (Kestrune: the window shown, and the first
// sound after the click), steady CPU as a share of one core, wake-ups (context
// switches of all threads) per second, resident, proportional (PSS) and private memory
// while playing, peak resident. Kestrune also idle (window shown, nothing playing,
// before the first play and after a stop) and minimised while playing (the window
// unmapped, as a window manager does when it iconifies). Beside the idle window, the
// floors: the plainest Qt window with a clock label set once a second
// (kestrune_clock_floor), on the same X server; and a process of Kestrune's idle resident
// size that only sleeps a second at a time (kestrune_wake_floor): on a machine where a
// wake-up costs in proportion to resident memory, that is what one wake-up a second
// costs Kestrune before it does anything.
//
// Kestrune's standard error goes to /tmp/kestrune-bench/kestrune.err; a launch that shows no
// window within 20 s is reported on standard error and run again.
//
// Needs what bench/audio/peers.sh sets up: PulseAudio with a null sink, an X server
// (DISPLAY), a session bus, xdotool and dbus-send, HOME with Kestrune's settings.
//   kestrune_peer_bench PROGRAM [seconds 30] [runs 3] [idle seconds 20]
#include "BenchSupport.h"
#include "StationDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Memory {
    double rss = 0, pss = 0, priv = 0, anon = 0; // MiB
};

struct Sample {
    double cpu = 0; // share of one core
    double wakeups = 0; // context switches per second, all threads
    int threads = 0;
    Memory mem;
    std::map<std::string, double> perThread; // wake-ups per second by thread name
    std::map<std::string, double> cpuPerThread; // share of a core by thread name
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

double fieldKiB(const std::string &text, const std::string &name)
{
    const auto at = text.find("\n" + name + ":");
    const auto start = at == std::string::npos ? (text.rfind(name + ":", 0) == 0 ? 0 : at) : at + 1;
    if (start == std::string::npos)
        return 0;
    return std::atof(text.c_str() + start + name.size() + 1);
}

Memory memoryOf(pid_t pid)
{
    const std::string r = slurp("/proc/" + std::to_string(pid) + "/smaps_rollup");
    Memory m;
    m.rss = fieldKiB(r, "Rss") / 1024;
    m.pss = fieldKiB(r, "Pss") / 1024;
    m.priv = (fieldKiB(r, "Private_Clean") + fieldKiB(r, "Private_Dirty")) / 1024;
    m.anon = fieldKiB(r, "Anonymous") / 1024;
    return m;
}

double peakRssOf(pid_t pid)
{
    return fieldKiB(slurp("/proc/" + std::to_string(pid) + "/status"), "VmHWM") / 1024;
}

// Context switches by thread id (with its name).
struct ThreadCount {
    std::string name;
    double switches = 0;
    double cpu = 0; // seconds
};

// Time on a CPU in nanoseconds (schedstat): the clock ticks of /proc/PID/stat are too
// coarse for an idle window.
double threadCpuSeconds(const std::string &taskPath)
{
    return std::atof(slurp(taskPath + "/schedstat").c_str()) / 1e9;
}

std::map<int, ThreadCount> switchesOf(pid_t pid)
{
    std::map<int, ThreadCount> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string t = dir + "/" + e->d_name;
        const std::string status = slurp(t + "/status");
        std::string name = slurp(t + "/comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        out[std::atoi(e->d_name)] = { name,
            fieldKiB(status, "voluntary_ctxt_switches")
                    + fieldKiB(status, "nonvoluntary_ctxt_switches"),
            threadCpuSeconds(t) };
    }
    ::closedir(d);
    return out;
}

Sample measure(pid_t pid, double seconds)
{
    Sample s;
    const auto w0 = switchesOf(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto w1 = switchesOf(pid);
    const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    for (const auto &[tid, now] : w1) {
        const auto before = w0.find(tid);
        const double n = now.switches - (before == w0.end() ? 0 : before->second.switches);
        s.wakeups += n / dt;
        s.perThread[now.name] += n / dt;
        const double cpu = (now.cpu - (before == w0.end() ? 0 : before->second.cpu)) / dt;
        s.cpu += cpu; // threads that ended meanwhile are left out
        s.cpuPerThread[now.name] += cpu;
    }
    s.threads = int(w1.size());
    s.mem = memoryOf(pid);
    return s;
}

std::string run(const std::string &cmd)
{
    std::string out;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

// The first visible window of the process, or "" when there is none yet.
std::string visibleWindowOf(pid_t pid)
{
    std::istringstream ids(
            run("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    std::string id;
    ids >> id;
    return id;
}

void mpris(const std::string &method)
{
    run("dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.kestrune "
        "/org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player."
            + method + " >/dev/null 2>&1");
}

void end(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

struct Result {
    double launchToWindow = -1; // s
    double firstSound = -1; // s from launch (peers) or from the click (Kestrune)
    double stopToSilence = -1; // s from the stop (Kestrune) to the last sound on the monitor
    Sample idle, playing, minimised, afterStop;
    double peakRss = 0;
};

Result runKestrune(const std::string &program, double seconds, double idleSeconds)
{
    Result r;
    const auto launch = Clock::now();
    // Its messages are kept: a run without a window says why there.
    const pid_t pid = spawn({ program }, "/tmp/kestrune-bench/kestrune.err");
    std::string window;
    while (window.empty() && Clock::now() - launch < 20s) {
        window = visibleWindowOf(pid);
        if (window.empty())
            std::this_thread::sleep_for(5ms);
    }
    if (window.empty()) {
        int status = 0;
        const bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
        std::fprintf(stderr, "Kestrune showed no window within 20 s (%s); run again\n",
                ended ? ("ended, status " + std::to_string(status)).c_str() : "still running");
        if (!ended)
            end(pid);
        r.launchToWindow = -1;
        return r;
    }
    r.launchToWindow = std::chrono::duration<double>(Clock::now() - launch).count();
    // Start-up work, the list check 2 s after the start, and the memory the program gives
    // back 4 s after it started (IdleTrim).
    std::this_thread::sleep_for(8s);
    r.idle = measure(pid, idleSeconds);
    {
        FirstSound watch;
        watch.arm();
        const auto click = Clock::now();
        mpris("Play");
        r.firstSound = watch.waitFrom(click);
    }
    std::this_thread::sleep_for(3s); // past the server's burst
    r.playing = measure(pid, seconds);
    run("xdotool windowunmap " + window);
    std::this_thread::sleep_for(1s);
    r.minimised = measure(pid, idleSeconds);
    run("xdotool windowmap " + window);
    std::this_thread::sleep_for(1s);
    {
        FirstSound tail;
        tail.arm();
        std::this_thread::sleep_for(300ms);
        const auto stop = Clock::now();
        mpris("Stop");
        std::this_thread::sleep_for(1500ms);
        r.stopToSilence = tail.heard() ? tail.lastSoundAfter(stop) : -1;
    }
    // The output closes with the stop; the memory goes back 4 s after the
    // stop.
    std::this_thread::sleep_for(8s);
    r.afterStop = measure(pid, idleSeconds);
    r.peakRss = peakRssOf(pid);
    end(pid);
    return r;
}

// The plainest Qt window with a clock label, idle: what any Qt program with a ticking
// clock spends on this machine and X server.
Result runClockFloor(const std::string &program, double idleSeconds)
{
    Result r;
    const auto launch = Clock::now();
    const pid_t pid = spawn({ program });
    while (visibleWindowOf(pid).empty() && Clock::now() - launch < 20s)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(2s);
    r.idle = measure(pid, idleSeconds);
    r.peakRss = peakRssOf(pid);
    end(pid);
    return r;
}

Result runPeer(const std::vector<std::string> &args, double seconds)
{
    Result r;
    FirstSound watch;
    watch.arm();
    const auto launch = Clock::now();
    const pid_t pid = spawn(args);
    r.firstSound = watch.waitFrom(launch);
    watch.stop();
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(1.0, 6.0 - r.firstSound)));
    r.playing = measure(pid, seconds);
    r.peakRss = peakRssOf(pid);
    end(pid);
    return r;
}

// The program's first start as a user's: its list copied from the shipped one, with
// station 1 playing our station, and station 1 chosen.
bool prepareProgram(const QString &program, const QString &url)
{
    const QString data =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u"/Kestrune/"_s;
    QDir().mkpath(data);
    const QString list = data + u"list.ksl"_s;
    QFile::remove(list);
    if (!QFile::copy(QFileInfo(program).dir().filePath(u"listdefault.ksl"_s), list)) {
        std::fprintf(stderr, "no listdefault.ksl beside %s\n", qPrintable(program));
        return false;
    }
    QFile(list).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (!StationDatabase(list).updateStation(1, { { StationDatabase::Field::SenderUrl, url } }))
        return false;
    QSettings store(u"Kestrune"_s, u"Kestrune"_s);
    store.setValue(u"Allgemein/AktNr"_s, u"1"_s);
    store.sync();
    return true;
}

bool have(const char *command)
{
    // KESTRUNE_BENCH_PEERS=none measures Kestrune alone (e.g. an older build of it).
    if (qEnvironmentVariable("KESTRUNE_BENCH_PEERS") == u"none"_s)
        return false;
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

double med(const std::vector<Result> &rs, double (*get)(const Result &))
{
    std::vector<double> v;
    for (const Result &r : rs)
        v.push_back(get(r));
    return median(v);
}

} // namespace

// A process of the given resident size that wakes once a second and does nothing else.
Result runWakeFloor(const std::string &program, double mib, double idleSeconds)
{
    Result r;
    const pid_t pid = spawn({ program, std::to_string(int(mib + 0.5)) });
    std::this_thread::sleep_for(3s);
    r.idle = measure(pid, idleSeconds);
    r.peakRss = peakRssOf(pid);
    end(pid);
    return r;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [seconds] [runs] [idle seconds]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    const double idleSeconds = argc > 4 ? std::atof(argv[4]) : 20.0;
    const std::string media = "/tmp/kestrune-bench";
    std::system(("mkdir -p " + media).c_str());
    const std::string path = media + "/bench.mp3";
    if (!makeMedia(path, "-c:a libmp3lame -b:a 128k -f mp3"))
        return 1;
    static const std::string body = readFile(path); // outlives the fork
    Server server = startServer(body, "audio/mpeg", 128);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    QCoreApplication app(argc, argv); // after the fork
    if (!prepareProgram(QString::fromStdString(program), QString::fromStdString(url)))
        return 1;

    // VLC refuses to run as root: it plays as nobody, like a user without rights.
    const bool root = ::geteuid() == 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> peers;
    if (have("cvlc")) {
        std::vector<std::string> a;
        if (root)
            a = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
        for (const char *s : { "cvlc", "--intf", "dummy", "--no-video", "--aout", "pulse" })
            a.push_back(s);
        a.push_back(url);
        peers.push_back({ "VLC (no window)", a });
    }
    if (have("ffplay"))
        peers.push_back({ "ffplay (no window)",
                { "ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", url } });
    if (have("gst-launch-1.0"))
        peers.push_back(
                { "GStreamer playbin", { "gst-launch-1.0", "-q", "playbin", "uri=" + url } });
    if (have("mpv"))
        peers.push_back(
                { "mpv (no window)", { "mpv", "--no-video", "--no-terminal", "--ao=pulse", url } });

    const std::string floorProgram =
            QCoreApplication::applicationDirPath().toStdString() + "/kestrune_clock_floor";
    const std::string wakeProgram =
            QCoreApplication::applicationDirPath().toStdString() + "/kestrune_wake_floor";
    std::vector<Result> ours, floor, wakeFloor;
    std::vector<std::vector<Result>> theirs(peers.size());
    for (int r = 0; r < runs; ++r) {
        // A launch without a window measures nothing: it is run again, twice at most.
        Result mine;
        for (int attempt = 0; attempt < 3 && mine.launchToWindow < 0; ++attempt)
            mine = runKestrune(program, seconds, idleSeconds);
        if (mine.launchToWindow < 0)
            return 1;
        ours.push_back(mine);
        floor.push_back(runClockFloor(floorProgram, idleSeconds));
        for (std::size_t p = 0; p < peers.size(); ++p)
            theirs[p].push_back(runPeer(peers[p].second, seconds));
    }
    const double idleRss = med(ours, [](const Result &r) { return r.idle.mem.rss; });
    for (int r = 0; r < runs; ++r)
        wakeFloor.push_back(runWakeFloor(wakeProgram, idleRss, idleSeconds));
    stopServer(server);

    std::printf("128 kbit/s MP3 from a local station (64 KiB burst, then real time), %.0f s of "
                "steady playing, median of %d runs\n\n",
            seconds, runs);
    std::printf("| | first sound after launch s | steady CPU %% of a core | wake-ups/s | threads "
                "| RSS MiB | PSS MiB | private MiB | anonymous MiB | peak RSS MiB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    const auto row = [](const char *name, const std::vector<Result> &rs, double first,
                             Sample Result::*which) {
        std::vector<Result> v = rs;
        const auto m = [&](double (*get)(const Sample &)) {
            std::vector<double> x;
            for (const Result &r : v)
                x.push_back(get(r.*which));
            return median(x);
        };
        // Idle shares are hundredths of a percent: a third decimal tells them apart.
        const double cpu = 100 * m([](const Sample &s) { return s.cpu; });
        std::printf("| %s | %s | %.*f | %.1f | %.0f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", name,
                first < 0 ? "–" : (std::to_string(first).substr(0, 4)).c_str(), cpu < 0.2 ? 3 : 2,
                cpu, m([](const Sample &s) { return s.wakeups; }),
                m([](const Sample &s) { return double(s.threads); }),
                m([](const Sample &s) { return s.mem.rss; }),
                m([](const Sample &s) { return s.mem.pss; }),
                m([](const Sample &s) { return s.mem.priv; }),
                m([](const Sample &s) { return s.mem.anon; }),
                med(rs, [](const Result &r) { return r.peakRss; }));
    };
    const double window = med(ours, [](const Result &r) { return r.launchToWindow; });
    const double click = med(ours, [](const Result &r) { return r.firstSound; });
    row("Kestrune, window shown, idle", ours, -1, &Result::idle);
    row("Kestrune, window shown, playing", ours, window + click, &Result::playing);
    row("Kestrune, minimised, playing", ours, -1, &Result::minimised);
    row("Kestrune, window shown, after stop", ours, -1, &Result::afterStop);
    row("Qt window with a clock label, idle (floor)", floor, -1, &Result::idle);
    row("a process of Kestrune's idle RSS waking once a second (floor)", wakeFloor, -1,
            &Result::idle);
    for (std::size_t p = 0; p < peers.size(); ++p)
        row(peers[p].first.c_str(), theirs[p],
                med(theirs[p], [](const Result &r) { return r.firstSound; }), &Result::playing);
    std::printf("\nKestrune: window shown %.2f s after launch, first sound %.3f s after the "
                "click (medians); the launch figure above is their sum. From the stop to "
                "silence: %.3f s.\n",
            window, click, med(ours, [](const Result &r) { return r.stopToSilence; }));
    std::printf("Kestrune's threads (last run): wake-ups per second, share of a core\n");
    for (auto [what, sample] :
            { std::pair { "idle", &Result::idle }, std::pair { "playing", &Result::playing },
                    std::pair { "minimised", &Result::minimised },
                    std::pair { "after stop", &Result::afterStop } }) {
        std::printf("  %-10s", what);
        const Sample &x = ours.back().*sample;
        for (const auto &[name, n] : x.perThread) {
            if (n >= 0.05)
                std::printf(" %s %.1f/s %.2f%%,", name.c_str(), n, 100 * x.cpuPerThread.at(name));
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    return 0;
}
