/*
 * Keeps the table of voices that the backends mix, lets a voice be detached safely while a mix
 * runs, and builds the backend for a device. Every pass (mix, playingBuffered, anyPlaying) bumps
 * m_passSeq once before and once after walking the slots, so an odd value marks a pass in
 * progress. detach clears the voice's slot and, if it saw an odd value, waits for that value to
 * change, which ends the only pass that could still hold the pointer. The no-sound backend is a
 * thread that runs mix every 10 ms while a voice plays, and otherwise waits on a condition
 * variable for wake or destruction.
 */
#include "Output.h"

#include "Audio.h"
#include "PulseOutput.h"
#include "Voice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace audio::detail {

// Claims the first empty slot with a compare-exchange, so two threads attaching at once never take
// the same slot. Returns false when all kMaxVoices slots are in use.
bool Output::attach(Voice *voice)
{
    for (auto &slot : m_slots) {
        Voice *expected = nullptr;
        if (slot.compare_exchange_strong(expected, voice))
            return true;
    }
    return false;
}

// Clears every slot that holds this voice. The exchange succeeds only on a match, so slots of
// other voices are left alone.
void Output::detach(Voice *voice)
{
    for (auto &slot : m_slots) {
        Voice *expected = voice;
        slot.compare_exchange_strong(expected, nullptr);
    }
    // Wait for a pass that started before the slot was cleared (bounded by one pass).
    const std::uint64_t seq = m_passSeq.load(std::memory_order_acquire);
    // An even sequence means no pass was running when the slots were cleared, so none can still
    // see the voice. An odd one is waited out; the next pass loads the cleared slot and skips it.
    if (seq & 1u) {
        while (m_passSeq.load(std::memory_order_acquire) == seq)
            std::this_thread::yield();
    }
}

void Output::setStatusListener(std::function<void(int)> listener)
{
    std::lock_guard lock(m_listenerMutex);
    m_listener = std::move(listener);
}

void Output::tellStatus(int status)
{
    std::lock_guard lock(m_listenerMutex);
    if (m_listener)
        m_listener(status);
}

// The buffer is zeroed first so each voice can add into it: 441 frames means 882 floats are
// cleared. Every attached voice is mixed, including one that is not playing; the result is true
// only if at least one voice's playing flag is set.
bool Output::mix(float *out, std::size_t frames)
{
    m_passSeq.fetch_add(1, std::memory_order_acq_rel);
    std::memset(out, 0, frames * 2 * sizeof(float));
    bool playing = false;
    for (auto &slot : m_slots) {
        if (Voice *v = slot.load(std::memory_order_acquire)) {
            playing = playing || v->playing.load(std::memory_order_acquire);
            v->mixInto(out, frames);
        }
    }
    m_passSeq.fetch_add(1, std::memory_order_acq_rel);
    return playing;
}

// Only playing voices count, for the flag and for the frame count. *frames becomes the largest
// bufferedFrames among them, or 0 when none plays.
bool Output::playingBuffered(std::size_t *frames)
{
    m_passSeq.fetch_add(1, std::memory_order_acq_rel);
    bool playing = false;
    std::size_t most = 0;
    for (const auto &slot : m_slots) {
        if (const Voice *v = slot.load(std::memory_order_acquire)) {
            if (v->playing.load(std::memory_order_acquire)) {
                playing = true;
                most = std::max(most, v->bufferedFrames());
            }
        }
    }
    m_passSeq.fetch_add(1, std::memory_order_acq_rel);
    *frames = most;
    return playing;
}

bool Output::anyPlaying()
{
    // A pass like mix(): detach() waits for it, so no voice goes while it is read.
    m_passSeq.fetch_add(1, std::memory_order_acq_rel);
    bool playing = false;
    for (const auto &slot : m_slots) {
        if (const Voice *v = slot.load(std::memory_order_acquire))
            playing = playing || v->playing.load(std::memory_order_acquire);
    }
    m_passSeq.fetch_add(1, std::memory_order_acq_rel);
    return playing;
}

namespace {

// No sound: a thread that consumes audio in real time, in 10 ms steps, while a voice
// plays, and sleeps otherwise.
class NullOutput final : public Output
{
public:
    explicit NullOutput(int rate) : Output(rate), m_thread([this] { run(); }) {}
    // m_stop is set under the mutex before notifying, so run cannot miss it between its check and
    // either wait. join returns once run has seen it.
    ~NullOutput() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cond.notify_one();
        m_thread.join();
    }
    void setVolume(float volume) override { m_volume = volume; }
    void wake() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_woken = true;
        }
        m_cond.notify_one();
    }

private:
    void run()
    {
        // 10 ms of audio: at 44100 Hz that is 441 frames, or 882 floats in buf.
        const std::size_t frames = std::size_t(rate()) / 100;
        std::vector<float> buf(frames * 2);
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                // Cleared before the anyPlaying check, so a wake that arrives after this point
                // stays set and the wait below returns at once.
                m_woken = false;
            }
            if (!anyPlaying()) {
                std::unique_lock lock(m_mutex);
                // A voice that started playing after the check has woken us meanwhile.
                m_cond.wait(lock, [this] { return m_stop || m_woken; });
                if (m_stop)
                    return;
                continue;
            }
            // Each step is due at a fixed start plus 10 ms per step, so the time spent in mix does
            // not make the clock drift. The loop leaves once a pass finds no voice playing and
            // goes back to the idle check.
            auto next = std::chrono::steady_clock::now();
            while (mix(buf.data(), frames)) {
                next += std::chrono::milliseconds(10);
                std::unique_lock lock(m_mutex);
                // wait_until returns the predicate, so true means stop was asked for; a timeout
                // returns false and the next step runs.
                if (m_cond.wait_until(lock, next, [this] { return m_stop; }))
                    return;
            }
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_stop = false;  // guarded by m_mutex
    bool m_woken = false; // guarded by m_mutex
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace

// DEVICE_DEFAULT and 1 get the sound server and every other value gets ERROR_DEVICE. If the server
// cannot be reached, the call returns null with the error that start set; it does not fall back to
// no sound.
std::unique_ptr<Output> Output::create(int device, int rate, int *error)
{
    if (device == DEVICE_NOSOUND)
        return std::make_unique<NullOutput>(rate);
    if (device != DEVICE_DEFAULT && device != 1) {
        *error = ERROR_DEVICE;
        return nullptr;
    }
    auto out = std::make_unique<PulseOutput>(rate);
    if (!out->start(error))
        return nullptr;
    return out;
}

} // namespace audio::detail
