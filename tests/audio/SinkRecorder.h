#pragma once
// Records what reaches the sound server's null sink, through `parec` on its monitor,
// as 44.1 kHz stereo 16-bit frames, and measures it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace test {

class SinkRecorder
{
public:
    SinkRecorder();
    ~SinkRecorder();
    bool running() const { return m_pid > 0; }
    std::size_t frames() const; // recorded so far
    // Left channel samples in [from, to) frames, as floats -1..1.
    std::vector<float> left(std::size_t from, std::size_t to) const;
    // First frame at or after `from` whose magnitude exceeds 64 (about -54 dBFS); npos if none.
    std::size_t firstSound(std::size_t from = 0) const;
    void stop();

    static constexpr int kRate = 44100;
    static std::size_t ms(int millis) { return std::size_t(millis) * kRate / 1000; }

private:
    void readLoop(int fd);
    pid_t m_pid = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<std::int16_t> m_samples; // guarded by m_mutex
};

double rmsDb(const std::vector<float> &samples);
// Dropouts: runs of at least `minFrames` near-silent samples inside a steady tone.
int countDropouts(const std::vector<float> &samples, std::size_t minFrames = 20);
// Frequency of a steady tone from its zero crossings.
double toneFrequency(const std::vector<float> &samples, int rate = SinkRecorder::kRate);

} // namespace test
