#pragma once
// The engine's output: mixes every attached Voice into one 44.1 kHz (or as set up)
// stereo float stream and hands it to the sound server through QAudioSink, or to
// a silent real-time clock for the no-sound device.
//
// Threads: the backend's own thread calls mix(); everybody else attaches and
// detaches voices. Voices sit in a fixed table of atomic pointers; detach() clears
// the slot and then waits until a mix pass that may still see the voice is over
// (m_passSeq is odd while a pass runs), so a freed voice is never touched.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace audio::detail {

class Voice;

class Output
{
public:
    virtual ~Output() = default;
    // device: -1 or 1 sound server, 0 no sound. Returns null and sets *error on failure.
    static std::unique_ptr<Output> create(int device, int rate, int *error);

    bool attach(Voice *voice);
    void detach(Voice *voice);
    int rate() const { return m_rate; }
    virtual void setVolume(float volume) = 0;
    float volume() const { return m_volume.load(); }

protected:
    explicit Output(int rate) : m_rate(rate) {}
    // Backend thread: fills `frames` interleaved stereo frames. Never blocks.
    void mix(float *out, std::size_t frames);

    std::atomic<float> m_volume{1.f};

private:
    static constexpr std::size_t kMaxVoices = 64;
    std::array<std::atomic<Voice *>, kMaxVoices> m_slots{};
    std::atomic<std::uint64_t> m_passSeq{0};
    const int m_rate;
};

} // namespace audio::detail
