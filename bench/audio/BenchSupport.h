#pragma once
// What the audio benchmarks share: a local station that serves like Icecast (a
// 64 KiB burst, then real time) from a child process, the first sound on the null
// sink's monitor, CPU and peak memory figures, and the peer players.

#include <atomic>
#include <chrono>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string &path);

// One ICY metadata block for `text`: its length in 16-byte units, the text, NUL padding.
std::string icyBlock(const std::string &text);
// A socket listening on 127.0.0.1 on a free port, which goes to *port.
int listenLoopback(int *port);
// Reads a request up to its blank line (or until the peer goes away).
void readRequestHead(int fd);

struct Server {
    pid_t pid = -1;
    int port = 0;
};
// Call before any thread or Qt starts: it forks.
Server startServer(const std::string &body, const char *type, int kbps);
void stopServer(Server &server);

// Output goes to /dev/null; standard error to errorLog (appended) when one is named.
pid_t spawn(const std::vector<std::string> &args, const std::string &errorLog = {});

// Watches the null sink's monitor for the first sample above |64| (about -54 dBFS).
class FirstSound {
public:
    FirstSound();
    ~FirstSound();
    // Ends the recording, so that reading it costs no CPU while a player is measured.
    void stop();
    void arm() { m_armed = true; }
    // Seconds from `start` to the first sound, or -1 after `limit` seconds of silence.
    double waitFrom(Clock::time_point start, double limit = 15.0);
    bool heard() const { return m_heard; }
    // Seconds from `t` to the end of the last sound heard since, 0 if none came after it.
    double lastSoundAfter(Clock::time_point t) const;

private:
    pid_t m_pid = -1;
    std::thread m_thread;
    std::atomic<bool> m_armed { false };
    std::atomic<std::size_t> m_bytes { 0 };
    std::atomic<bool> m_heard { false };
    std::atomic<Clock::time_point> m_when {};
    std::atomic<Clock::time_point> m_last {}; // when the last block with sound arrived
};

double cpuSecondsOf(pid_t pid); // utime + stime from /proc
double peakMiBOfSelf();

struct Figures {
    double firstAudio = -1; // s
    double created = -1; // s until the stream was connected
    double stopToSilence = -1; // s from the stop call to the last sound on the monitor
    double cpuShare = 0; // CPU seconds per second of audio
    double peakMiB = 0;
};

Figures runFfplay(const std::string &url, double seconds);
Figures runFloor(const std::string &url);

double median(std::vector<double> v);
Figures medianOf(const std::vector<Figures> &runs);

// Makes the test sound once: `seconds` of a 440 Hz sine encoded with `codec`.
bool makeMedia(const std::string &path, const std::string &codec, int seconds = 60);

} // namespace bench
