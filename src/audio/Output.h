#pragma once
// The engine's output: mixes every attached Voice into one 44.1 kHz (or as set up)
// stereo float stream and hands it to the sound server (PulseOutput), or to a silent
// real-time clock for the no-sound device.
//
// Threads: the backend's own thread calls mix(); everybody else attaches and
// detaches voices. Voices sit in a fixed table of atomic pointers; detach() clears
// the slot and then waits until a mix pass that may still see the voice is over
// (m_passSeq is odd while a pass runs), so a freed voice is never touched.
//
// Nothing is spent while no voice plays: the sound server's stream is opened when a
// voice starts playing (wake) and closed once none has played for kIdleCloseMs, and
// the no-sound clock sleeps until the next wake.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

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
    // Any thread, after a voice's `playing` became true: sound goes out again.
    virtual void wake() = 0;
    // Any thread: how many frames mixed so far the listener has not heard yet (the
    // server's queue, estimated from the last hand-over and the time since).
    virtual std::size_t framesAhead() const { return 0; }
    // Any thread, after a voice stopped playing: what the server still holds of it need
    // not be heard.
    virtual void quiet() {}
    // Any thread: kStatusLost while the sound server is away and being reconnected.
    virtual int status() const { return kStatusOk; }
    static constexpr int kStatusOk = 0;
    static constexpr int kStatusLost = 1;
    // Called on the backend's thread when the status changes; must not block or take the
    // engine's lock.
    void setStatusListener(std::function<void(int)> listener);

    static constexpr int kIdleCloseMs = 2000;

protected:
    explicit Output(int rate) : m_rate(rate) {}
    // Backend thread: fills `frames` interleaved stereo frames. Never blocks. Returns
    // whether any voice was playing.
    bool mix(float *out, std::size_t frames);
    // Backend thread only (a pass like mix): whether any voice is playing.
    bool anyPlaying();
    // The same, and the most frames a playing voice has decoded.
    bool playingBuffered(std::size_t *frames);

    void tellStatus(int status);

    std::atomic<float> m_volume{1.f};

private:
    static constexpr std::size_t kMaxVoices = 64;
    std::array<std::atomic<Voice *>, kMaxVoices> m_slots{};
    std::atomic<std::uint64_t> m_passSeq{0};
    std::mutex m_listenerMutex;
    std::function<void(int)> m_listener; // guarded by m_listenerMutex
    const int m_rate;
};

} // namespace audio::detail
