#pragma once
// The engine's output to the desktop's sound server (PulseAudio, or PipeWire's pulse
// server) through libpulse's asynchronous API on a threaded main loop.
//
// Threads: libpulse's main loop thread ("audio-output") runs every callback below: it
// mixes the voices when the server asks for sound, reconnects, and runs the no-sound
// clock while the server is away. Other threads call wake(), quiet(), setVolume() and
// status(), taking the main loop's lock for anything of libpulse's.
//
// Buffering: a stream starts with a small target (the first sound reaches the server at
// once) and is widened to a long steady one as soon as it plays, so the loop wakes a few
// times a second. A stop flushes what the server still holds: silence follows at once.
// "Vol. Gesamt" is the stream's volume on the server, so it is heard at once and the
// desktop's mixer shows it.
//
// A lost server (ended, restarted, killed) is noticed when its socket closes: the
// stream and context go, the voices are consumed in real time and discarded (so the
// download, the recording and the decoder go on), and a new context is tried after 1,
// 2, 4 s and then every 5 s while a voice plays. The next wake() tries at once.

#include "Output.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_mainloop_api;

namespace audio::detail {

class PulseOutput final : public Output
{
public:
    explicit PulseOutput(int rate);
    ~PulseOutput() override;

    // Starts the main loop and connects to the server, waiting at most kConnectWaitMs.
    // False (ERROR_DRIVER) when there is no server.
    bool start(int *error);

    void setVolume(float volume) override;
    void wake() override;
    void quiet() override;
    std::size_t framesAhead() const override;
    int status() const override { return m_lost.load() ? kStatusLost : kStatusOk; }

    // Start and steady buffer: the stream's whole target and the step the server asks
    // for. The steady target is what a turn of a knob or the booster waits for, as they
    // act on the sound as it is mixed.
    static constexpr int kStartTargetMs = 50;
    static constexpr int kSteadyTargetMs = 400;
    static constexpr int kSteadyStepMs = 100;
    static constexpr int kConnectWaitMs = 3000;

private:
    using TimerProc = void (*)(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *);
    // Main loop thread (or with its lock held) from here on.
    bool contextReady() const;
    bool streamReady() const;
    bool connectContext();
    void dropContext();
    void dropStream();
    void openStream();
    void widenBuffer();
    void writeSound(std::size_t bytes);
    void serverLost();
    void scheduleReconnect();
    void reconnectNow();
    void startClock();
    void runClock();
    void armTimer(pa_time_event **event, int ms, TimerProc proc);
    void disarmTimer(pa_time_event **event);
    std::uint32_t bytesFor(int ms) const;
    void pushVolume();

    static void onContextState(pa_context *c, void *self);
    static void onStreamState(pa_stream *s, void *self);
    static void onStreamWrite(pa_stream *s, std::size_t bytes, void *self);
    static void onStreamStarted(pa_stream *s, void *self);
    static void onRetryWrite(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);
    static void onReconnect(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);
    static void onConnectWait(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);
    static void onClock(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);
    static void onIdleClose(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);
    static void onAbandonedState(pa_stream *s, void *);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    // Guarded by the main loop's lock.
    pa_context *m_ctx = nullptr;
    pa_stream *m_stream = nullptr;
    bool m_widened = false;
    bool m_starting = false;                  // start() waits for the first connection
    bool m_waitExpired = false;               // start() waited long enough
    int m_attempt = 0;                        // reconnection attempts since the loss
    pa_time_event *m_retryWrite = nullptr;   // write again once voices have sound
    pa_time_event *m_reconnect = nullptr;    // next connection attempt
    pa_time_event *m_clock = nullptr;        // the no-sound clock while the server is away
    pa_time_event *m_idleClose = nullptr;    // closes the stream a while after a stop
    std::int64_t m_clockUs = 0;              // when the clock last consumed
    std::vector<float> m_scratch;            // the clock's discarded mix
    std::size_t m_silentFrames = 0;          // mixed since a voice last played
    std::size_t m_targetFrames = 0;          // the stream's whole target
    std::atomic<std::size_t> m_queuedFrames{0}; // the stream's fill after the last write
    std::atomic<std::int64_t> m_queuedAtUs{0};
    std::atomic<bool> m_lost{false};
};

} // namespace audio::detail
