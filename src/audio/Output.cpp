#include "Output.h"

#include "Audio.h"
#include "Log.h"
#include "Voice.h"

#include <QAbstractEventDispatcher>
#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace audio::detail {

bool Output::attach(Voice *voice)
{
    for (auto &slot : m_slots) {
        Voice *expected = nullptr;
        if (slot.compare_exchange_strong(expected, voice))
            return true;
    }
    return false;
}

void Output::detach(Voice *voice)
{
    for (auto &slot : m_slots) {
        Voice *expected = voice;
        slot.compare_exchange_strong(expected, nullptr);
    }
    // Wait for a pass that started before the slot was cleared (bounded by one pass).
    const std::uint64_t seq = m_passSeq.load(std::memory_order_acquire);
    if (seq & 1u) {
        while (m_passSeq.load(std::memory_order_acquire) == seq)
            std::this_thread::yield();
    }
}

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
    bool isOpen() const override { return m_running.load(); }

private:
    void run()
    {
        const std::size_t frames = std::size_t(rate()) / 100;
        std::vector<float> buf(frames * 2);
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_woken = false;
            }
            if (!anyPlaying()) {
                m_running = false;
                std::unique_lock lock(m_mutex);
                // A voice that started playing after the check has woken us meanwhile.
                m_cond.wait(lock, [this] { return m_stop || m_woken; });
                if (m_stop)
                    return;
                continue;
            }
            m_running = true;
            auto next = std::chrono::steady_clock::now();
            while (mix(buf.data(), frames)) {
                next += std::chrono::milliseconds(10);
                std::unique_lock lock(m_mutex);
                if (m_cond.wait_until(lock, next, [this] { return m_stop; }))
                    return;
            }
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_stop = false;  // guarded by m_mutex
    bool m_woken = false; // guarded by m_mutex
    std::atomic<bool> m_running{false};
    std::thread m_thread; // last: starts once the members above exist
};

class QtOutput final : public Output
{
public:
    static inline const int kBufferMs = qEnvironmentVariableIntValue("KESTRUNE_AUDIO_BUFFER_MS") > 0
        ? qEnvironmentVariableIntValue("KESTRUNE_AUDIO_BUFFER_MS") : 400;
    static constexpr int kFeedMs = 100;
    static constexpr std::size_t kFrameBytes = 2 * sizeof(float);
    explicit QtOutput(int rate) : Output(rate) {}
    ~QtOutput() override
    {
        if (m_thread.isRunning())
            QMetaObject::invokeMethod(m_anchor, [this] { close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_anchor; // its thread has finished
    }

    // Checks the device and starts the output thread; the sound server's stream is
    // opened by the first wake().
    bool start(int *error)
    {
        m_device = QMediaDevices::defaultAudioOutput();
        if (m_device.isNull()) {
            *error = ERROR_DRIVER;
            return false;
        }
        m_format.setSampleRate(rate());
        m_format.setChannelCount(2);
        m_format.setSampleFormat(QAudioFormat::Float);
        if (!m_device.isFormatSupported(m_format)) {
            qCWarning(lcAudio) << "output device refuses float stereo at" << rate();
            *error = ERROR_DRIVER;
            return false;
        }
        m_thread.setObjectName(QStringLiteral("audio-output"));
        m_thread.start(QThread::TimeCriticalPriority);
        m_anchor = new QObject;
        m_anchor->moveToThread(&m_thread);
        return true;
    }

    void setVolume(float volume) override
    {
        m_volume = volume;
        QMetaObject::invokeMethod(m_anchor, [this, volume] {
            if (m_sink)
                m_sink->setVolume(volume);
        }, Qt::QueuedConnection);
    }

    void wake() override
    {
        QMetaObject::invokeMethod(m_anchor, [this] { open(); }, Qt::QueuedConnection);
    }

    bool isOpen() const override { return m_open.load(); }

private:
    // Output thread from here on.
    void open()
    {
        m_silentFrames = 0;
        if (m_sink)
            return;
        if (!m_sinkHost)
            m_sinkHost = new QObject(m_anchor);
        // Qt gives the sink's backend object the same parent: parkSinkTimers finds it there.
        m_sink = new QAudioSink(m_device, m_format, m_sinkHost);
        // kBufferMs in the server, topped up every kFeedMs: it never holds less than the
        // difference, which rides out a late feed on a busy machine.
        m_sink->setBufferSize(qsizetype(rate()) * kFrameBytes * kBufferMs / 1000);
        m_sink->setVolume(m_volume.load());
        m_push = m_sink->start();
        if (m_sink->error() != QAudio::NoError || !m_push) {
            qCWarning(lcAudio) << "QAudioSink failed to start:" << m_sink->error();
            delete m_sink;
            m_sink = nullptr;
            m_push = nullptr;
            return;
        }
        m_open = true;
        parkSinkTimers();
        // The decoder keeps less than the whole buffer ahead: the first step leaves room
        // for one more, so nothing is mixed before it was decoded.
        m_firstFeed = true;
        feed();
        if (!m_feedTimer) {
            m_feedTimer = new QTimer(m_anchor);
            m_feedTimer->setTimerType(Qt::PreciseTimer);
            m_feedTimer->setInterval(kFeedMs);
            QObject::connect(m_feedTimer, &QTimer::timeout, m_anchor, [this] { feed(); });
        }
        m_feedTimer->start();
    }

    void close()
    {
        if (m_feedTimer)
            m_feedTimer->stop();
        if (m_sink) {
            unparkSinkTimers();
            m_sink->stop();
        }
        delete m_sink;
        m_sink = nullptr;
        m_push = nullptr; // the sink's
        m_pending.clear();
        m_open = false;
        std::lock_guard lock(m_queueMutex);
        m_queued = 0;
    }

    // Qt 6.4's PulseAudio sink keeps its 20 ms pull timer running in push mode too, where
    // each tick finds nothing to do but wakes this thread 50 times a second. Its timers
    // (found beside it, under m_sinkHost) are taken off the dispatcher while we feed and
    // given back before the sink stops them. Where a sink runs no timers, nothing is parked.
    void parkSinkTimers()
    {
        auto *dispatcher = QAbstractEventDispatcher::instance(&m_thread);
        if (!dispatcher)
            return;
        for (QObject *object : m_sinkHost->children()) {
            const auto timers = dispatcher->registeredTimers(object);
            if (timers.isEmpty())
                continue;
            m_parked.push_back({ object, timers });
            dispatcher->unregisterTimers(object);
        }
    }

    void unparkSinkTimers()
    {
        auto *dispatcher = QAbstractEventDispatcher::instance(&m_thread);
        for (const auto &[object, timers] : m_parked) {
            for (const auto &t : timers)
                dispatcher->registerTimer(t.timerId, t.interval, t.timerType, object);
        }
        m_parked.clear();
    }

    void feed()
    {
        if (!m_sink)
            return;
        std::size_t frames = std::size_t(m_sink->bytesFree()) / kFrameBytes;
        if (m_firstFeed)
            frames = std::min(frames, std::size_t(rate()) * std::size_t(std::max(kBufferMs - kFeedMs, kFeedMs)) / 1000);
        m_firstFeed = false;
        // What the server did not take last time goes first: those frames were mixed.
        const std::size_t pendingFrames = m_pending.size() / 2;
        if (pendingFrames < frames) {
            const std::size_t n = frames - pendingFrames;
            m_pending.resize((pendingFrames + n) * 2);
            mixAndWatch(m_pending.data() + pendingFrames * 2, n);
        }
        // The server takes a large step in pieces (its memory blocks).
        qint64 written = 0;
        const qint64 bytes = qint64(m_pending.size() * sizeof(float));
        while (written < bytes) {
            const qint64 n = m_push->write(reinterpret_cast<const char *>(m_pending.data()) + written, bytes - written);
            if (n <= 0)
                break;
            written += n;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(written / qint64(sizeof(float))));
        const qsizetype inServer = std::max<qsizetype>(m_sink->bufferSize() - m_sink->bytesFree(), 0);
        const std::size_t queued = std::size_t(inServer) / kFrameBytes + m_pending.size() / 2;
        std::lock_guard lock(m_queueMutex);
        m_queued = queued;
        m_queuedAt = std::chrono::steady_clock::now();
    }

public:
    std::size_t framesAhead() const override
    {
        std::lock_guard lock(m_queueMutex);
        using std::chrono::microseconds;
        const auto heard = std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - m_queuedAt);
        const std::size_t played = std::size_t(heard.count()) * std::size_t(rate()) / 1000000;
        return played >= m_queued ? 0 : m_queued - played;
    }

private:
    // Called by each feed: counts the silence since the last voice played
    // and, after kIdleCloseMs of it (the server has played out what it had), closes the
    // stream, unless a voice started playing by then.
    void mixAndWatch(float *out, std::size_t frames)
    {
        if (mix(out, frames)) {
            m_silentFrames = 0;
            return;
        }
        const std::size_t limit = std::size_t(rate()) * std::size_t(kIdleCloseMs) / 1000;
        if (m_silentFrames >= limit)
            return; // closing is queued already
        m_silentFrames += frames;
        if (m_silentFrames >= limit) {
            QMetaObject::invokeMethod(m_anchor, [this] {
                if (m_silentFrames >= std::size_t(rate()) * std::size_t(kIdleCloseMs) / 1000 && !anyPlaying())
                    close();
                else
                    m_silentFrames = 0;
            }, Qt::QueuedConnection);
        }
    }

    QThread m_thread;
    QObject *m_anchor = nullptr;   // context on m_thread for calls into it
    QAudioDevice m_device;         // set by start()
    QAudioFormat m_format;         // set by start()
    QAudioSink *m_sink = nullptr;  // lives on m_thread, open while sound goes out
    QIODevice *m_push = nullptr;   // the sink's, while it is open
    QTimer *m_feedTimer = nullptr; // child of m_anchor
    QObject *m_sinkHost = nullptr; // child of m_anchor, parent of the sink and its backend
    bool m_firstFeed = false;
    std::vector<float> m_pending;  // mixed frames the server has not taken yet
    std::vector<std::pair<QObject *, QList<QAbstractEventDispatcher::TimerInfo>>> m_parked; // the sink's timers
    mutable std::mutex m_queueMutex;
    std::size_t m_queued = 0; // frames in the server's queue after the last feed
    std::chrono::steady_clock::time_point m_queuedAt;
    std::size_t m_silentFrames = 0; // m_thread: frames mixed since a voice last played
    std::atomic<bool> m_open{false};
};

} // namespace

std::unique_ptr<Output> Output::create(int device, int rate, int *error)
{
    if (device == DEVICE_NOSOUND)
        return std::make_unique<NullOutput>(rate);
    if (device != DEVICE_DEFAULT && device != 1) {
        *error = ERROR_DEVICE;
        return nullptr;
    }
    auto out = std::make_unique<QtOutput>(rate);
    if (!out->start(error))
        return nullptr;
    return out;
}

} // namespace audio::detail
