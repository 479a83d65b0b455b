#pragma once
// A sound server of a test's own, with a null sink, that the test may kill and start
// again (the test command's daemon is shared by every test). Either PulseAudio, or
// PipeWire with its pulse server and session manager as a desktop runs them. Its socket
// path stays the same across restarts, as a desktop's does.

#include <string>
#include <sys/types.h>
#include <vector>

namespace test {

class PrivatePulse
{
public:
    enum class Kind { PulseAudio, PipeWire };

    explicit PrivatePulse(Kind kind = Kind::PulseAudio);
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse &) = delete;
    PrivatePulse &operator=(const PrivatePulse &) = delete;

    // The server's programs are installed.
    static bool available(Kind kind = Kind::PulseAudio);
    // Starts the server and waits (bounded) until it answers with its null sink as default.
    bool start();
    // Ends it with the signal (SIGKILL: as a crash; SIGTERM: as a desktop restarting it).
    void kill(int signal);
    bool running() const { return !m_pids.empty(); }
    // For PULSE_SERVER.
    std::string server() const;
    // Our process's streams, and clients named "Kestrune", on this server.
    int sinkInputsOf(pid_t pid) const;
    int clientsNamed(const std::string &name) const;
    // What the server's programs wrote, for a failed start.
    std::string logs() const;

private:
    bool startPulseAudio();
    bool startPipeWire();
    bool startBus();
    pid_t spawn(const std::vector<std::string> &argv, const std::string &log) const;
    std::string pactl(const std::string &args) const;

    Kind m_kind;
    std::string m_dir;
    std::vector<pid_t> m_pids; // the server's processes, in the order they are ended
    pid_t m_bus = -1;          // PipeWire's session bus; it outlives restarts, as a desktop's does
};

} // namespace test
