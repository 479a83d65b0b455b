#pragma once
// A PulseAudio daemon of a test's own, with a null sink, that the test may kill and
// start again (the test command's daemon is shared by every test). Its socket path
// stays the same across restarts, as a desktop's does.

#include <string>
#include <sys/types.h>

namespace test {

class PrivatePulse
{
public:
    PrivatePulse();
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse &) = delete;
    PrivatePulse &operator=(const PrivatePulse &) = delete;

    static bool available(); // the pulseaudio program is installed
    // Starts the daemon and waits (bounded) until it answers.
    bool start();
    // Ends it with the signal (SIGKILL: as a crash; SIGTERM: as a desktop restarting it).
    void kill(int signal);
    bool running() const { return m_pid > 0; }
    // For PULSE_SERVER.
    std::string server() const { return "unix:" + m_dir + "/native"; }
    // Our process's streams, and clients named "Kestrune", on this daemon.
    int sinkInputsOf(pid_t pid) const;
    int clientsNamed(const std::string &name) const;

private:
    std::string pactl(const std::string &args) const;
    std::string m_dir;
    pid_t m_pid = -1;
};

} // namespace test
