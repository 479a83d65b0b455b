#include "Output.h"

#include "Audio.h"
#include "Log.h"
#include "Voice.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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

// Pull-mode source for QAudioSink; readData runs on the output thread.
class MixDevice final : public QIODevice
{
public:
    using MixFn = void (*)(void *ctx, float *out, std::size_t frames);
    MixDevice(MixFn fn, void *ctx) : m_fn(fn), m_ctx(ctx) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 16; }

protected:
    qint64 readData(char *data, qint64 maxlen) override
    {
        constexpr std::size_t kFrameBytes = 2 * sizeof(float);
        std::size_t frames = std::size_t(maxlen) / kFrameBytes;
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t n = std::min(frames - done, kScratchFrames);
            m_fn(m_ctx, m_scratch, n);
            std::memcpy(data + done * kFrameBytes, m_scratch, n * kFrameBytes);
            done += n;
        }
        return qint64(frames * kFrameBytes);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr std::size_t kScratchFrames = 2048;
    MixFn m_fn;
    void *m_ctx;
    float m_scratch[kScratchFrames * 2];
};

class QtOutput final : public Output
{
public:
    static inline const int kBufferMs = qEnvironmentVariableIntValue("KESTRUNE_AUDIO_BUFFER_MS") > 0
        ? qEnvironmentVariableIntValue("KESTRUNE_AUDIO_BUFFER_MS") : 300;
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
        m_source = new MixDevice([](void *ctx, float *out, std::size_t n) {
            static_cast<QtOutput *>(ctx)->mixAndWatch(out, n);
        }, this);
        m_source->open(QIODevice::ReadOnly);
        m_sink = new QAudioSink(m_device, m_format);
        // 300 ms in the server: Qt feeds pull-mode sinks from a 20 ms timer, and with
        // 100 ms (and once, under a parallel test load, with 200 ms) the sound dropped out.
        // The first sound still comes within about 0.25 s.
        m_sink->setBufferSize(qsizetype(rate()) * 8 * kBufferMs / 1000);
        m_sink->setVolume(m_volume.load());
        m_sink->start(m_source);
        if (m_sink->error() != QAudio::NoError)
            qCWarning(lcAudio) << "QAudioSink failed to start:" << m_sink->error();
        m_open = true;
    }

    void close()
    {
        if (m_sink)
            m_sink->stop();
        delete m_sink;
        delete m_source;
        m_sink = nullptr;
        m_source = nullptr;
        m_open = false;
    }

    // Called by the sink while it pulls: counts the silence since the last voice played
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
    MixDevice *m_source = nullptr; // lives on m_thread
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
