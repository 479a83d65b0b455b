/*
 * Runs a sound server private to one test, inside a temporary directory made by the constructor.
 * start() forks the server programs with their environment pointing into that directory, then
 * polls pactl until the server answers and the null sink is the default. For PipeWire it first
 * starts a session bus, writes config files, and starts the core before the session manager and
 * pulse server. kill() ends the processes in m_pids order and empties the list, so start() can run
 * again on the same socket path. The bus and the directory are removed only by the destructor.
 */
#include "PrivatePulse.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test {

namespace {

// Polls ready every 50 ms until it holds or the limit passes, so a 10 s limit allows at most 200
// checks. It returns false on timeout.
bool waitFor(const auto &ready, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Succeeds only when a process is listening on the socket; the socket file existing is not enough.
// The connection is closed at once.
bool accepts(const std::string &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Zero-initialising the address and copying at most one byte less than sun_path keeps the path
    // null-terminated.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// waitpid reaps the child, so no zombie stays behind and the process has exited before this
// returns.
void endProcess(pid_t pid, int signal)
{
    ::kill(pid, signal);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

PrivatePulse::PrivatePulse(Kind kind)
    : m_kind(kind)
{
    // mkdtemp replaces the X's in place. On failure m_dir stays empty, and start() then refuses.
    char tmpl[] = "/tmp/kestrune-pulse.XXXXXX";
    if (::mkdtemp(tmpl))
        m_dir = tmpl;
}

// Server processes are ended before the bus they use. The error_code overload keeps remove_all
// from throwing out of the destructor.
PrivatePulse::~PrivatePulse()
{
    kill(SIGKILL);
    if (m_bus > 0)
        endProcess(m_bus, SIGKILL);
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

// The shell's command -v must find every program, so system returns 0 only when all are installed.
bool PrivatePulse::available(Kind kind)
{
    if (kind == Kind::PipeWire)
        return std::system("{ command -v pipewire && command -v pipewire-pulse && command -v wireplumber"
                           " && command -v dbus-daemon && command -v pactl; } >/dev/null 2>&1") == 0;
    return std::system("command -v pulseaudio >/dev/null 2>&1 && command -v pactl >/dev/null 2>&1") == 0;
}

std::string PrivatePulse::server() const
{
    // For PipeWire the pulse socket lies under XDG_RUNTIME_DIR, which spawn sets to m_dir. For
    // PulseAudio it is the path given to the native protocol module.
    return m_kind == Kind::PipeWire ? "unix:" + m_dir + "/pulse/native" : "unix:" + m_dir + "/native";
}

bool PrivatePulse::start()
{
    // An empty m_dir means the directory could not be made; a non-empty m_pids means a server is
    // already up.
    if (m_dir.empty() || running())
        return false;
    if (!(m_kind == Kind::PipeWire ? startPipeWire() : startPulseAudio()))
        return false;
    // pactl output stays empty while the server does not answer, so the search fails until it
    // does.
    if (!waitFor([&] { return pactl("info").find("Server Name") != std::string::npos; }, std::chrono::seconds(10)))
        return false;
    // PipeWire's session manager picks the default itself, a moment after the start.
    return waitFor(
            [&] {
                // The default is set again on each poll, because the session manager may override
                // it after one success.
                pactl("set-default-sink nullsink");
                return pactl("get-default-sink").find("nullsink") != std::string::npos;
            },
            std::chrono::seconds(10));
}

// Returns the child's pid, or -1 when fork fails. In the child, the environment keeps every server
// file inside m_dir.
pid_t PrivatePulse::spawn(const std::vector<std::string> &argv, const std::string &log) const
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("PULSE_SERVER");
        if (m_kind == Kind::PulseAudio) {
            ::setenv("PULSE_RUNTIME_PATH", m_dir.c_str(), 1);
            ::setenv("PULSE_STATE_PATH", m_dir.c_str(), 1);
        } else {
            // Everything the servers keep stays in the test's directory, nothing in the home.
            ::unsetenv("PULSE_RUNTIME_PATH");
            ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
            ::setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_dir + "/bus").c_str(), 1);
        }
        // Append mode keeps the output of earlier starts in the same log for logs().
        if (FILE *f = std::freopen((m_dir + "/" + log).c_str(), "a", stderr))
            (void)f;
        if (FILE *f = std::freopen("/dev/null", "w", stdout))
            (void)f;
        // The argv strings stay alive until exec, because the child still holds the caller's
        // vector.
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // If exec fails, the child leaves with _exit(127), which skips the exit handlers and stream
    // flushes inherited from the parent.
    return pid;
}

bool PrivatePulse::startPulseAudio()
{
    // -n skips the default startup script, so only the socket with anonymous auth and the null
    // sink are loaded. --daemonize=no keeps pid as the server itself, and the idle and exit flags
    // keep it running between tests.
    const pid_t pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                             "--load=module-native-protocol-unix socket=" + m_dir + "/native auth-anonymous=1",
                             "--load=module-null-sink sink_name=nullsink rate=44100"},
                            "daemon.log");
    if (pid < 0)
        return false;
    m_pids.push_back(pid);
    return true;
}

bool PrivatePulse::startBus()
{
    // The bus is started once and kept across restarts; kill() does not touch m_bus.
    if (m_bus > 0)
        return true;
    m_bus = spawn({"dbus-daemon", "--session", "--address=unix:path=" + m_dir + "/bus", "--nofork", "--nopidfile"},
                  "bus.log");
    // The wait ends once the bus socket file appears, or after 5 s.
    return m_bus > 0 && waitFor([&] { return std::filesystem::exists(m_dir + "/bus"); }, std::chrono::seconds(5));
}

bool PrivatePulse::startPipeWire()
{
    // The null sink is part of the graph from the start, as a desktop's sound card is.
    const std::string confDir = m_dir + "/config/pipewire/pipewire.conf.d";
    std::error_code ec;
    std::filesystem::create_directories(confDir, ec);
    // The config files are rewritten on every start, into the XDG_CONFIG_HOME that spawn sets.
    std::ofstream(confDir + "/null-sink.conf")
            << "context.objects = [\n"
               "  { factory = adapter\n"
               "    args = { factory.name = support.null-audio-sink node.name = nullsink\n"
               "             media.class = Audio/Sink audio.position = [ FL FR ] audio.rate = 44100\n"
               "             monitor.channel-volumes = true } }\n"
               "]\n";
    // No Bluetooth: its seat monitor needs logind, and without one (a container, a
    // chroot) the session manager ends at once.
    const std::string sessionDir = m_dir + "/config/wireplumber/bluetooth.lua.d";
    std::filesystem::create_directories(sessionDir, ec);
    std::ofstream(sessionDir + "/60-no-bluetooth.lua") << "bluez_monitor.enabled = false\n";
    if (!startBus())
        return false;
    // The others give up at once when the core is not listening yet (a desktop starts
    // them through socket activation): they wait until its socket takes connections.
    const std::string socket = m_dir + "/pipewire-0";
    // A core ended by SIGKILL may leave its socket file behind, so it is removed before the new
    // core starts.
    std::filesystem::remove(socket, ec);
    const pid_t core = spawn({"pipewire"}, "pipewire.log");
    if (core < 0)
        return false;
    if (!waitFor([&] { return accepts(socket); }, std::chrono::seconds(10))) {
        // The core is not in m_pids yet, so kill() would not end it; it is ended here.
        endProcess(core, SIGKILL);
        return false;
    }
    const pid_t session = spawn({"wireplumber"}, "wireplumber.log");
    const pid_t pulse = spawn({"pipewire-pulse"}, "pipewire-pulse.log");
    // Ended in this order: the pulse server first, as the client's peer.
    for (pid_t pid : {pulse, session, core})
        if (pid > 0)
            m_pids.push_back(pid);
    // A failed spawn is not recorded, but the processes that did start are in m_pids, so kill() or
    // the destructor still ends them.
    return session > 0 && pulse > 0;
}

void PrivatePulse::kill(int signal)
{
    // Ended in list order, each one reaped before the next.
    for (pid_t pid : m_pids)
        endProcess(pid, signal);
    // Clearing the list makes running() false, so start() can run again.
    m_pids.clear();
}

std::string PrivatePulse::pactl(const std::string &args) const
{
    // stderr is thrown away, so a server that is down gives empty output.
    const std::string cmd = "pactl --server=" + server() + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
        char buf[1024];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    // Empty when popen fails or the server does not answer, so callers' searches fail and counts
    // are 0.
    return out;
}

std::string PrivatePulse::logs() const
{
    std::string out;
    std::error_code ec;
    // With the error_code overload, a missing directory yields no entries and an empty result.
    // Files come in directory order.
    for (const auto &entry : std::filesystem::directory_iterator(m_dir, ec)) {
        if (entry.path().extension() != ".log")
            continue;
        std::ifstream in(entry.path());
        out += "== " + entry.path().filename().string() + "\n";
        out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

namespace {

// Counts occurrences, not lines, restarting one byte after each match. Two sink inputs of pid 42
// give 2.
int countLines(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

} // namespace

// Matches pactl's property line, for example application.process.id = "42".
int PrivatePulse::sinkInputsOf(pid_t pid) const
{
    return countLines(pactl("list sink-inputs"), "application.process.id = \"" + std::to_string(pid) + "\"");
}

int PrivatePulse::clientsNamed(const std::string &name) const
{
    return countLines(pactl("list clients"), "application.name = \"" + name + "\"");
}

} // namespace test
