/*
 * Plays the mix through the PulseAudio sound server from a threaded main loop. Code that touches
 * the context, the stream or the timers runs either in a libpulse callback on the loop thread or
 * under LoopLock from another thread, so the loop lock guards all of that state. The context is
 * connected in start. A playback stream is opened when a voice wakes, and dropped on quiet or
 * after kIdleCloseMs of silence. The server asks for data through onStreamWrite, and writeSound
 * mixes only what the voices have decoded. While a voice plays without a server or stream, a 100
 * ms clock keeps consuming the mix in real time and reconnect attempts repeat with growing delays.
 */
#include "PulseOutput.h"

#include "Audio.h"
#include "Log.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <initializer_list>

namespace audio::detail {

namespace {

// One interleaved stereo float frame: 8 bytes.
constexpr std::size_t kFrameBytes = 2 * sizeof(float);
constexpr int kRetryWriteMs = 20;
// kClockMs is the tick of the no-server clock. kMaxClockStepMs caps how much one tick may consume
// after a stall, and sets the size of m_scratch.
constexpr int kClockMs = 100;
constexpr int kMaxClockStepMs = 500;

// Holds the main loop's lock for one scope; it cannot be copied, so each lock is released once.
class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

// Microseconds from libpulse's monotonic clock. Used for the queue estimate and for the no-server
// clock.
std::int64_t nowUs() { return std::int64_t(pa_rtclock_now()); }

// What the desktop's mixer shows and remembers the program by.
pa_proplist *desktopProperties()
{
    // The caller owns the list; connectContext and openStream free it right after creating their
    // object.
    pa_proplist *p = pa_proplist_new();
    pa_proplist_sets(p, PA_PROP_APPLICATION_NAME, "Kestrune");
    pa_proplist_sets(p, PA_PROP_APPLICATION_ID, "kestrune");
    pa_proplist_sets(p, PA_PROP_APPLICATION_ICON_NAME, "kestrune");
    pa_proplist_sets(p, PA_PROP_MEDIA_ROLE, "music");
    return p;
}

void unrefOp(pa_operation *op)
{
    if (op)
        pa_operation_unref(op);
}

// Reconnection delays: 1, 2, 4 s, then every 5 s.
int reconnectDelayMs(int attempt) { return attempt < 3 ? 1000 << attempt : 5000; }

} // namespace

PulseOutput::PulseOutput(int rate) : Output(rate) {}

// m_loop is null only when the loop could not be made or started. Timers, stream and context are
// released under the lock so no callback runs halfway through. The loop is stopped only after the
// lock is released, because stopping waits for the loop thread.
PulseOutput::~PulseOutput()
{
    if (!m_loop)
        return;
    {
        LoopLock lock(m_loop);
        for (pa_time_event **e : {&m_retryWrite, &m_reconnect, &m_clock, &m_idleClose})
            disarmTimer(e);
        dropStream();
        dropContext();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// Blocks the caller until the context is ready, fails, or kConnectWaitMs passes.
// pa_threaded_mainloop_wait releases the lock, so onContextState and onConnectWait can run and
// signal. While m_starting is set, serverLost reports no loss and starts no reconnects, and the
// ready handler opens no stream.
bool PulseOutput::start(int *error)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        *error = ERROR_MEM;
        return false;
    }
    pa_threaded_mainloop_set_name(m_loop, "audio-output");
    m_api = pa_threaded_mainloop_get_api(m_loop);
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        *error = ERROR_DRIVER;
        return false;
    }
    LoopLock lock(m_loop);
    m_starting = true;
    m_waitExpired = false;
    if (connectContext()) {
        armTimer(&m_reconnect, kConnectWaitMs, &PulseOutput::onConnectWait);
        // A null m_ctx means the state callback has already dropped a failed context.
        while (m_ctx && !contextReady() && !m_waitExpired)
            pa_threaded_mainloop_wait(m_loop);
        // m_reconnect served as the connect timeout; freeing it leaves the field clear for later
        // reconnects.
        disarmTimer(&m_reconnect);
    }
    m_starting = false;
    // On failure the loop keeps running with no context; the destructor stops and frees it.
    if (!contextReady()) {
        dropContext();
        *error = ERROR_DRIVER;
        return false;
    }
    return true;
}

// At 44100 Hz and 20 ms: 44100 * 20 / 1000 = 882 frames, times 8 = 7056 bytes. Dividing before
// multiplying by the frame size keeps the result to whole frames.
std::uint32_t PulseOutput::bytesFor(int ms) const
{
    return std::uint32_t(std::size_t(rate()) * std::size_t(ms) / 1000 * kFrameBytes);
}

void PulseOutput::armTimer(pa_time_event **event, int ms, TimerProc proc)
{
    // Timers without a context take the wall clock: the loop converts it.
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, pa_usec_t(ms) * PA_USEC_PER_MSEC);
    // An armed field is restarted, not doubled, so each field holds at most one event.
    if (*event)
        m_api->time_restart(*event, &tv);
    else
        *event = m_api->time_new(m_api, &tv, proc, this);
}

// A null field means unarmed, so disarming twice does nothing.
void PulseOutput::disarmTimer(pa_time_event **event)
{
    if (*event) {
        m_api->time_free(*event);
        *event = nullptr;
    }
}

bool PulseOutput::contextReady() const
{
    return m_ctx && pa_context_get_state(m_ctx) == PA_CONTEXT_READY;
}

bool PulseOutput::streamReady() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

bool PulseOutput::connectContext()
{
    pa_proplist *props = desktopProperties();
    pa_context *ctx = pa_context_new_with_proplist(m_api, "Kestrune", props);
    pa_proplist_free(props);
    if (!ctx)
        return false;
    m_ctx = ctx;
    pa_context_set_state_callback(ctx, &PulseOutput::onContextState, this);
    // A failure here may already have run the state callback, which lets go of m_ctx.
    pa_context_ref(ctx);
    // PA_CONTEXT_NOAUTOSPAWN: no server is started when none is running.
    const bool connecting = pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    if (!connecting) {
        qCInfo(lcAudio) << "no sound server:" << pa_strerror(pa_context_errno(ctx));
        if (m_ctx == ctx)
            dropContext();
    }
    pa_context_unref(ctx);
    // True only when the connect call succeeded and the state callback has not already dropped
    // this context.
    return connecting && m_ctx == ctx;
}

void PulseOutput::dropContext()
{
    if (!m_ctx)
        return;
    // The callback is cleared before disconnecting, so the TERMINATED state that the disconnect
    // causes does not reach serverLost.
    pa_context_set_state_callback(m_ctx, nullptr, nullptr);
    pa_context_disconnect(m_ctx);
    pa_context_unref(m_ctx);
    m_ctx = nullptr;
}

void PulseOutput::dropStream()
{
    disarmTimer(&m_retryWrite);
    disarmTimer(&m_idleClose);
    if (m_stream) {
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_started_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_CREATING) {
            // It cannot be ended before the server has made it: it ends itself then.
            pa_stream_set_state_callback(m_stream, &PulseOutput::onAbandonedState, nullptr);
        } else {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
                pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        m_stream = nullptr;
    }
    // With no stream, framesAhead reports nothing queued.
    m_queuedFrames = 0;
}

void PulseOutput::openStream()
{
    // Repeated wakes open a single stream; without a ready context, reconnection takes care of the
    // stream later.
    if (!contextReady() || m_stream)
        return;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(rate()), 2};
    pa_proplist *props = desktopProperties();
    m_stream = pa_stream_new_with_proplist(m_ctx, "Internetradio", &spec, nullptr, props);
    pa_proplist_free(props);
    if (!m_stream) {
        qCWarning(lcAudio) << "sound server refused a stream:" << pa_strerror(pa_context_errno(m_ctx));
        return;
    }
    pa_stream_set_state_callback(m_stream, &PulseOutput::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &PulseOutput::onStreamWrite, this);
    pa_stream_set_started_callback(m_stream, &PulseOutput::onStreamStarted, this);
    // A short target first: the server starts playing with the first step we write.
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = bytesFor(kStartTargetMs);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    // m_targetFrames follows the requested tlength; writeSound uses it to turn the writable size
    // into a queue estimate.
    m_targetFrames = attr.tlength / kFrameBytes;
    pa_cvolume volume;
    pa_cvolume_set(&volume, 2, pa_sw_volume_from_linear(double(m_volume.load())));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_UNMUTED);
    m_silentFrames = 0;
    // On refusal the stream is released at once, and a later wake or reconnect tries again.
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, &volume, nullptr) < 0) {
        qCWarning(lcAudio) << "sound server refused playback:" << pa_strerror(pa_context_errno(m_ctx));
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
}

// Runs once per stream, after the server has started playing. It moves to the steady target, with
// prebuf and minreq set to one kSteadyStepMs step, so the server asks for data in steps of that
// size. m_widened is reset when a new stream becomes ready.
void PulseOutput::widenBuffer()
{
    if (!streamReady() || m_widened)
        return;
    m_widened = true;
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = bytesFor(kSteadyTargetMs);
    attr.prebuf = bytesFor(kSteadyStepMs); // after a dry spell, play again soon
    attr.minreq = bytesFor(kSteadyStepMs);
    attr.fragsize = std::uint32_t(-1);
    m_targetFrames = attr.tlength / kFrameBytes;
    unrefOp(pa_stream_set_buffer_attr(m_stream, &attr, nullptr, nullptr));
}

void PulseOutput::writeSound(std::size_t bytes)
{
    if (!streamReady())
        return;
    std::size_t frames = bytes / kFrameBytes;
    if (frames == 0)
        return;
    // Only what the voices have decoded goes out, so a start or a dry spell is not
    // padded with silence that would then stand in the server's queue; the rest is
    // written as soon as there is more.
    std::size_t buffered = 0;
    const bool playing = playingBuffered(&buffered);
    // Example: the server asks for 4410 frames while the voices hold 1000 decoded ones. Only 1000
    // are written, and the retry timer asks again later. When no voice plays, the full amount is
    // mixed as silence, which counts toward idle close.
    if (playing && buffered < frames) {
        frames = buffered;
        // Soon at the start; in a dry spell the server's prebuffer waits anyway.
        if (!m_retryWrite)
            armTimer(&m_retryWrite, m_widened ? kSteadyStepMs / 2 : kRetryWriteMs, &PulseOutput::onRetryWrite);
    }
    while (frames > 0) {
        void *data = nullptr;
        std::size_t n = frames * kFrameBytes;
        // n comes back as the size the server can take in one piece, which may be smaller than
        // what was asked.
        if (pa_stream_begin_write(m_stream, &data, &n) < 0 || !data) {
            qCWarning(lcAudio) << "sound server write failed:" << pa_strerror(pa_context_errno(m_ctx));
            return;
        }
        const std::size_t step = std::min(frames, n / kFrameBytes);
        if (step == 0) {
            pa_stream_cancel_write(m_stream);
            break;
        }
        // mix writes straight into the server's memory, and pa_stream_write then commits that
        // piece.
        const bool any = mix(static_cast<float *>(data), step);
        pa_stream_write(m_stream, data, step * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        frames -= step;
        if (any) {
            m_silentFrames = 0;
        } else {
            m_silentFrames += step;
            // At 44100 Hz, 88200 silent frames arm a zero-delay timer. The stream is then dropped
            // from the loop after this write has returned, not inside it.
            if (m_silentFrames >= std::size_t(rate()) * std::size_t(kIdleCloseMs) / 1000 && !m_idleClose)
                armTimer(&m_idleClose, 0, &PulseOutput::onIdleClose);
        }
    }
    const std::size_t writable = pa_stream_writable_size(m_stream) / kFrameBytes;
    // Queued is taken as the target minus what may still be written: with a target of 8820 and
    // 2000 writable, 6820 frames count as queued. Writable at or above the target counts as none.
    m_queuedFrames = writable >= m_targetFrames ? 0 : m_targetFrames - writable;
    m_queuedAtUs = nowUs();
}

// Called without the loop lock, so the two atomics are read one after the other. The frames heard
// since the last hand-over are subtracted: 6820 queued and 50 ms later at 44100 Hz, 2205 are heard
// and 4615 remain.
std::size_t PulseOutput::framesAhead() const
{
    const std::size_t queued = m_queuedFrames.load();
    const std::int64_t heardUs = std::max<std::int64_t>(nowUs() - m_queuedAtUs.load(), 0);
    const std::size_t played = std::size_t(heardUs) * std::size_t(rate()) / 1000000;
    return played >= queued ? 0 : queued - played;
}

void PulseOutput::setVolume(float volume)
{
    // Stored even without a stream, so the next stream opens at this volume.
    m_volume = volume;
    if (!m_loop)
        return;
    LoopLock lock(m_loop);
    pushVolume();
}

void PulseOutput::pushVolume()
{
    if (!streamReady())
        return;
    pa_cvolume volume;
    pa_cvolume_set(&volume, 2, pa_sw_volume_from_linear(double(m_volume.load())));
    // Changes the stream's sink input through the context; the operation is released without being
    // waited for.
    unrefOp(pa_context_set_sink_input_volume(m_ctx, pa_stream_get_index(m_stream), &volume, nullptr, nullptr));
}

void PulseOutput::wake()
{
    LoopLock lock(m_loop);
    m_silentFrames = 0;
    disarmTimer(&m_idleClose);
    // A ready stream is filled now instead of waiting for the server's next request.
    if (contextReady()) {
        if (!m_stream)
            openStream();
        else if (streamReady())
            writeSound(pa_stream_writable_size(m_stream));
        return;
    }
    // The server went away earlier: the sound is consumed meanwhile so the stream goes
    // on, and the user's play tries again at once.
    startClock();
    // A context that exists but is not ready is still connecting, and its state callback decides
    // what follows. Otherwise any pending delayed attempt is replaced by an immediate one, with
    // the delay count reset.
    if (!m_ctx) {
        m_attempt = 0;
        disarmTimer(&m_reconnect);
        if (!connectContext())
            scheduleReconnect();
    }
}

void PulseOutput::quiet()
{
    LoopLock lock(m_loop);
    // Whatever the server still holds belonged to the voice that stopped.
    if (m_stream && !anyPlaying())
        dropStream();
}

void PulseOutput::startClock()
{
    // Starts only once. m_clockUs is the point from which the first tick measures.
    if (m_clock)
        return;
    m_clockUs = nowUs();
    armTimer(&m_clock, kClockMs, &PulseOutput::onClock);
}

// Consumes the real time since the last tick, capped at kMaxClockStepMs: after a 3 s stall, only
// 500 ms (22050 frames at 44100 Hz) are mixed. It re-arms only while a voice plays and there is no
// context or stream; a stream that becomes ready stops it.
void PulseOutput::runClock()
{
    const std::int64_t now = nowUs();
    const std::int64_t maxUs = std::int64_t(kMaxClockStepMs) * 1000;
    const std::int64_t spanUs = std::min(now - m_clockUs, maxUs);
    m_clockUs = now;
    const std::size_t frames = std::size_t(std::max<std::int64_t>(spanUs, 0)) * std::size_t(rate()) / 1000000;
    // Room for 500 ms of stereo floats. rate() never changes, so resizes after the first keep the
    // same buffer.
    m_scratch.resize(std::size_t(rate()) * kMaxClockStepMs / 1000 * 2);
    // A tick of zero frames still checks the voices, so the clock can stop.
    const bool playing = frames == 0 ? anyPlaying() : mix(m_scratch.data(), std::min(frames, m_scratch.size() / 2));
    if (playing && (!contextReady() || !m_stream))
        armTimer(&m_clock, kClockMs, &PulseOutput::onClock);
}

void PulseOutput::serverLost()
{
    dropStream();
    dropContext();
    if (m_starting)
        return;
    // Reported once per loss; the ready handler clears m_lost and reports the return.
    if (!m_lost.exchange(true))
        tellStatus(kStatusLost);
    // With no voice playing, nothing is attempted until the next wake.
    if (anyPlaying()) {
        startClock();
        scheduleReconnect();
    }
}

void PulseOutput::scheduleReconnect()
{
    armTimer(&m_reconnect, reconnectDelayMs(m_attempt), &PulseOutput::onReconnect);
}

void PulseOutput::reconnectNow()
{
    // Attempts go on only while the user plays; the next play starts them again.
    if (!anyPlaying())
        return;
    // Each attempt raises m_attempt, which lengthens the next delay.
    ++m_attempt;
    // The context is back but the stream is missing, so only the stream is opened again.
    if (contextReady()) {
        openStream();
        if (!m_stream)
            scheduleReconnect();
        return;
    }
    // A context that is still connecting is left alone; its state callback follows up.
    if (!m_ctx && !connectContext())
        scheduleReconnect();
}

// Callbacks: all on the main loop thread, with its lock held.

void PulseOutput::onContextState(pa_context *c, void *p)
{
    auto *self = static_cast<PulseOutput *>(p);
    // Events from a context other than m_ctx are ignored.
    if (c != self->m_ctx)
        return;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        if (self->m_lost.exchange(false)) {
            qCInfo(lcAudio) << "sound server back after" << self->m_attempt << "attempts";
            self->tellStatus(kStatusOk);
        }
        self->m_attempt = 0;
        self->disarmTimer(&self->m_reconnect);
        // No stream is opened during start; a later play opens one through wake.
        if (!self->m_starting && self->anyPlaying())
            self->openStream();
        // Wakes the wait in start; the same applies on failure below.
        pa_threaded_mainloop_signal(self->m_loop, 0);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        if (!self->m_starting)
            qCWarning(lcAudio) << "sound server connection lost:" << pa_strerror(pa_context_errno(c));
        self->serverLost();
        pa_threaded_mainloop_signal(self->m_loop, 0);
        break;
    default:
        break;
    }
}

void PulseOutput::onStreamState(pa_stream *s, void *p)
{
    auto *self = static_cast<PulseOutput *>(p);
    if (s != self->m_stream)
        return;
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        // Stops the clock, since the server now consumes the mix. The new stream will be widened
        // once it starts.
        self->m_widened = false;
        self->disarmTimer(&self->m_clock);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // The sink went, or the server is going (its context follows).
        qCWarning(lcAudio) << "sound server stream ended:" << pa_strerror(pa_context_errno(self->m_ctx));
        self->dropStream();
        if (self->anyPlaying()) {
            self->startClock();
            self->scheduleReconnect();
        }
        break;
    default:
        break;
    }
}

// Has no userdata: the stream's last reference is held here. It is disconnected once ready and
// released when it reaches a final state.
void PulseOutput::onAbandonedState(pa_stream *s, void *)
{
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        pa_stream_disconnect(s); // ends in TERMINATED
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
        break;
    default:
        break;
    }
}

void PulseOutput::onStreamWrite(pa_stream *s, std::size_t bytes, void *p)
{
    auto *self = static_cast<PulseOutput *>(p);
    // Requests from a stream that is no longer m_stream are ignored.
    if (s == self->m_stream)
        self->writeSound(bytes);
}

void PulseOutput::onStreamStarted(pa_stream *s, void *p)
{
    auto *self = static_cast<PulseOutput *>(p);
    if (s == self->m_stream)
        self->widenBuffer();
}

void PulseOutput::onRetryWrite(pa_mainloop_api *, pa_time_event *, const timeval *, void *p)
{
    auto *self = static_cast<PulseOutput *>(p);
    // Disarmed first, so writeSound can arm it again if the voices are still short.
    self->disarmTimer(&self->m_retryWrite);
    if (self->streamReady())
        self->writeSound(pa_stream_writable_size(self->m_stream));
}

void PulseOutput::onReconnect(pa_mainloop_api *, pa_time_event *, const timeval *, void *p)
{
    auto *self = static_cast<PulseOutput *>(p);
    self->disarmTimer(&self->m_reconnect);
    self->reconnectNow();
}

// Runs only during start, where m_reconnect serves as the connect timeout.
void PulseOutput::onConnectWait(pa_mainloop_api *, pa_time_event *, const timeval *, void *p)
{
    auto *self = static_cast<PulseOutput *>(p);
    self->disarmTimer(&self->m_reconnect);
    self->m_waitExpired = true;
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

void PulseOutput::onClock(pa_mainloop_api *, pa_time_event *, const timeval *, void *p)
{
    auto *self = static_cast<PulseOutput *>(p);
    self->disarmTimer(&self->m_clock);
    self->runClock();
}

void PulseOutput::onIdleClose(pa_mainloop_api *, pa_time_event *, const timeval *, void *p)
{
    auto *self = static_cast<PulseOutput *>(p);
    self->disarmTimer(&self->m_idleClose);
    // A voice that started playing after the timer was armed keeps the stream, and the silence
    // count starts over.
    if (!self->anyPlaying())
        self->dropStream();
    else
        self->m_silentFrames = 0;
}

} // namespace audio::detail
