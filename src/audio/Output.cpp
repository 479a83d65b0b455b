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
#include <cstring>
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

void Output::mix(float *out, std::size_t frames)
{
    m_passSeq.fetch_add(1, std::memory_order_acq_rel);
    std::memset(out, 0, frames * 2 * sizeof(float));
    for (auto &slot : m_slots) {
        if (Voice *v = slot.load(std::memory_order_acquire))
            v->mixInto(out, frames);
    }
    m_passSeq.fetch_add(1, std::memory_order_acq_rel);
}

namespace {

// No sound: a thread that consumes audio in real time, in 10 ms steps.
class NullOutput final : public Output
{
public:
    explicit NullOutput(int rate) : Output(rate), m_thread([this] { run(); }) {}
    ~NullOutput() override
    {
        m_stop = true;
        m_thread.join();
    }
    void setVolume(float volume) override { m_volume = volume; }

private:
    void run()
    {
        const std::size_t frames = std::size_t(rate()) / 100;
        std::vector<float> buf(frames * 2);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            mix(buf.data(), frames);
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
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
        if (m_thread.isRunning()) {
            QMetaObject::invokeMethod(m_anchor, [this] {
                if (m_sink)
                    m_sink->stop();
                delete m_sink;
                delete m_device;
            }, Qt::BlockingQueuedConnection);
        }
        m_thread.quit();
        m_thread.wait();
        delete m_anchor; // its thread has finished
    }

    bool start(int *error)
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            *error = ERROR_DRIVER;
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(rate());
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) {
            qCWarning(lcAudio) << "output device refuses float stereo at" << rate();
            *error = ERROR_DRIVER;
            return false;
        }
        m_thread.setObjectName(QStringLiteral("audio-output"));
        m_thread.start(QThread::TimeCriticalPriority);
        bool ok = false;
        m_anchor = new QObject;
        m_anchor->moveToThread(&m_thread);
        QMetaObject::invokeMethod(m_anchor, [&] {
            m_device = new MixDevice([](void *ctx, float *out, std::size_t n) {
                static_cast<QtOutput *>(ctx)->mix(out, n);
            }, this);
            m_device->open(QIODevice::ReadOnly);
            m_sink = new QAudioSink(device, format);
            // 300 ms in the server: Qt feeds pull-mode sinks from a 20 ms timer, and with
            // 100 ms (and once, under a parallel test load, with 200 ms) the sound dropped out.
            // The first sound still comes within about 0.25 s.
            m_sink->setBufferSize(qsizetype(rate()) * 8 * kBufferMs / 1000);
            m_sink->setVolume(m_volume.load());
            m_sink->start(m_device);
            ok = m_sink->error() == QAudio::NoError;
            if (!ok)
                qCWarning(lcAudio) << "QAudioSink failed to start:" << m_sink->error();
        }, Qt::BlockingQueuedConnection);
        if (!ok)
            *error = ERROR_DRIVER;
        return ok;
    }

    void setVolume(float volume) override
    {
        m_volume = volume;
        if (m_anchor)
            QMetaObject::invokeMethod(m_anchor, [this, volume] {
                if (m_sink)
                    m_sink->setVolume(volume);
            }, Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    QObject *m_anchor = nullptr;    // context on m_thread for calls into it
    QAudioSink *m_sink = nullptr;   // lives on m_thread
    MixDevice *m_device = nullptr;  // lives on m_thread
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
