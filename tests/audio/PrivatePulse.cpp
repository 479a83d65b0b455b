#include "PrivatePulse.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test {

PrivatePulse::PrivatePulse()
{
    char tmpl[] = "/tmp/kestrune-pulse.XXXXXX";
    if (::mkdtemp(tmpl))
        m_dir = tmpl;
}

PrivatePulse::~PrivatePulse()
{
    kill(SIGKILL);
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

bool PrivatePulse::available()
{
    return std::system("command -v pulseaudio >/dev/null 2>&1 && command -v pactl >/dev/null 2>&1") == 0;
}

bool PrivatePulse::start()
{
    if (m_dir.empty() || m_pid > 0)
        return false;
    const std::string socket = "module-native-protocol-unix socket=" + m_dir + "/native auth-anonymous=1";
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setenv("PULSE_RUNTIME_PATH", m_dir.c_str(), 1);
        ::setenv("PULSE_STATE_PATH", m_dir.c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        const std::string log = m_dir + "/daemon.log";
        if (FILE *f = std::freopen(log.c_str(), "a", stderr))
            (void)f;
        ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                 ("--load=" + socket).c_str(), "--load=module-null-sink sink_name=nullsink rate=44100",
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    if (m_pid < 0)
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (pactl("info").find("Server Name") != std::string::npos) {
            pactl("set-default-sink nullsink");
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void PrivatePulse::kill(int signal)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string PrivatePulse::pactl(const std::string &args) const
{
    const std::string cmd = "pactl --server=" + server() + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
        char buf[1024];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

namespace {

int countLines(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

} // namespace

int PrivatePulse::sinkInputsOf(pid_t pid) const
{
    return countLines(pactl("list sink-inputs"), "application.process.id = \"" + std::to_string(pid) + "\"");
}

int PrivatePulse::clientsNamed(const std::string &name) const
{
    return countLines(pactl("list clients"), "application.name = \"" + name + "\"");
}

} // namespace test
