/*
 * Captures the sound server's sink monitor by running parec in a child process whose stdout feeds
 * a pipe. A reader thread appends the raw 16-bit interleaved stereo samples to a vector guarded by
 * m_mutex, and the query methods read that vector under the same lock. stop, also run by the
 * destructor, ends and reaps the child so the pipe reaches end of file, then joins the reader. The
 * free functions measure the left-channel slices that left returns.
 */
#include "SinkRecorder.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

SinkRecorder::SinkRecorder()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    const char *sink = std::getenv("KESTRUNE_TEST_SINK");
    // An unset or empty variable falls back to the sink named nullsink; ".monitor" selects that
    // sink's monitor source.
    const std::string device = std::string(sink && *sink ? sink : "nullsink") + ".monitor";
    m_pid = ::fork();
    // The child points stdout at the pipe's write end and closes both originals, so the reader
    // sees end of file once parec exits; 127 is the exit status of a failed exec.
    if (m_pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("parec", "parec", "-d", device.c_str(), "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                 "--latency-msec=10", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0) {
        ::close(fds[0]);
        return;
    }
    m_reader = std::thread([this, fd = fds[0]] { readLoop(fd); });
}

SinkRecorder::~SinkRecorder()
{
    stop();
}

void SinkRecorder::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_reader.joinable())
        m_reader.join();
}

void SinkRecorder::readLoop(int fd)
{
    std::int16_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        std::lock_guard lock(m_mutex);
        // n counts bytes, so n / 2 samples are kept; both channels stay interleaved, with left at
        // even indexes.
        m_samples.insert(m_samples.end(), buf, buf + n / 2);
    }
    ::close(fd);
}

std::size_t SinkRecorder::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_samples.size() / 2;
}

std::vector<float> SinkRecorder::left(std::size_t from, std::size_t to) const
{
    std::lock_guard lock(m_mutex);
    std::vector<float> out;
    for (std::size_t f = from; f < to && 2 * f < m_samples.size(); ++f)
        out.push_back(m_samples[2 * f] / 32768.f);
    return out;
}

std::size_t SinkRecorder::firstSound(std::size_t from) const
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 2 * from; i < m_samples.size(); ++i) {
        // Tests single samples of either channel and halves the sample index to get its frame.
        if (std::abs(int(m_samples[i])) > 64)
            return i / 2;
    }
    return std::size_t(-1);
}

double rmsDb(const std::vector<float> &samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    // Mean square in dB. The max keeps an empty vector from dividing by zero, and 1e-20 keeps
    // log10 finite on silence, giving -200 dB.
    return 10 * std::log10(sum / double(std::max<std::size_t>(samples.size(), 1)) + 1e-20);
}

int countDropouts(const std::vector<float> &samples, std::size_t minFrames)
{
    int dropouts = 0;
    std::size_t run = 0;
    for (float s : samples) {
        // A run counts once, when it reaches exactly minFrames: a 50-sample gap with minFrames 20
        // is one dropout. Near-silent means below 8 in 16-bit units.
        run = std::fabs(s) < 8.f / 32768.f ? run + 1 : 0;
        if (run == minFrames)
            ++dropouts;
    }
    return dropouts;
}

double toneFrequency(const std::vector<float> &samples, int rate)
{
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.f && samples[i] >= 0.f) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    // Rising crossings span whole periods: 5 crossings from index 0 to 400 at 44100 give 4 * 44100
    // / 400 = 441 Hz.
    return double(crossings - 1) * rate / double(last - first);
}

} // namespace test
