#include "PlannedRecordingRun.h"

#include "MetaText.h"
#include "PostIfCurrent.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPlannedRun, "kestrune.plannedrecording")

namespace {
// STREAM_STATUS | STREAM_BLOCK, reconnected as playing is. Not freed by the engine at
// its end: the run frees it itself before the next connection.
constexpr audio::DWORD kRunStreamFlags =
        audio::STREAM_STATUS | audio::STREAM_BLOCK | audio::STREAM_RECONNECT;
// The recorder's one stream number for the whole run.
constexpr quint64 kRecorderStream = 1;
} // namespace

QString PlannedRecordingRun::oneFileTitle(const QString &station, const QDateTime &runStart)
{
    return station + u" - Aufnahme "_s + runStart.toString(u"dd.MM.yyyy, HH.mm"_s) + u" Uhr"_s;
}

PlannedRecordingRun::PlannedRecordingRun(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PlannedRecordingRun::connectStream);
    m_recorder.setNoticeHandler([this](Recorder::Notice notice) {
        const QString reason = notice == Recorder::Notice::NotRecordable
                ? u"Dieser Sender sendet in einem Format (Ogg, Opus, FLAC oder HLS), das "
                  "Kestrune nicht aufnehmen kann."_s
                : m_recorder.stopReason();
        QMetaObject::invokeMethod(
                this, [this, reason] { recorderStopped(reason); }, Qt::QueuedConnection);
    });
}

PlannedRecordingRun::~PlannedRecordingRun()
{
    blockSignals(true); // whoever listens may be going as well
    stop();
    if (m_worker.joinable())
        m_worker.join(); // the stream is gone: no engine thread uses this run any more
}

QString PlannedRecordingRun::stationName() const
{
    return m_setup.station.name;
}

void PlannedRecordingRun::start()
{
    if (m_state != State::Idle)
        return;
    m_recorder.setFolder(m_setup.folder);
    m_recorder.setDropShortTitles(m_setup.byTitle && m_setup.dropShortTitles);
    m_recorder.setSkipRecordedTitles(m_setup.byTitle && m_setup.skipRecordedTitles);
    m_recorder.streamStarting(kRecorderStream, m_setup.station);
    if (!m_setup.byTitle)
        m_recorder.newTitle(
                oneFileTitle(stationName(), m_setup.runStart), m_setup.runStart, kRecorderStream);
    m_recorder.setActive(true);
    connectStream();
}

void PlannedRecordingRun::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void PlannedRecordingRun::runJob(std::function<void()> fn)
{
    // The new job waits for the one before it on its own thread, never on the GUI
    // thread: a connection may still block there until its time-out.
    m_worker = std::thread([previous = std::move(m_worker), fn = std::move(fn)]() mutable {
        if (previous.joinable())
            previous.join();
        fn();
    });
}

void PlannedRecordingRun::post(quint64 generation, std::function<void()> fn)
{
    postIfCurrent(this, m_generation, generation, std::move(fn));
}

void PlannedRecordingRun::connectStream()
{
    if (m_state == State::Stopped)
        return;
    m_retry.stop();
    setState(State::Connecting);
    const quint64 generation = ++m_generation;
    auto ctx = std::make_shared<Context>(this, generation);
    audio::HSTREAM old = 0;
    std::shared_ptr<Context> oldContext;
    {
        const std::lock_guard lock(m_mutex);
        old = std::exchange(m_stream, 0);
        oldContext = std::exchange(m_context, ctx);
    }
    runJob([this, old, ctx, oldContext]() mutable {
        audio::StreamFree(old); // its engine threads end here; then its context may go
        oldContext.reset();
        connectJob(ctx);
    });
}

void PlannedRecordingRun::connectJob(const std::shared_ptr<Context> &ctx)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
    const QByteArray url = m_setup.station.address.toUtf8();
    const audio::HSTREAM stream =
            audio::StreamCreateURL(url.constData(), 0, kRunStreamFlags, &DataProc, ctx.get());
    const int code = audio::ErrorGetCode();
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping || ctx->generation != m_generation.load()) {
            audio::StreamFree(stream);
            return;
        }
        m_stream = stream;
    }
    const quint64 generation = ctx->generation;
    if (!stream) {
        qCInfo(lcPlannedRun) << "no connection, engine error" << code;
        post(generation, [this, generation, code] { connectFailed(generation, code); });
        return;
    }
    if (m_setup.byTitle && ctx->titled.load()) {
        audio::ChannelSetSync(stream, audio::SYNC_META, 0, &TitleSyncProc, ctx.get());
        TitleSyncProc(0, stream, 0, ctx.get()); // a title that came before the sync
    }
    // A station without titles is recorded into one file, whatever the plan says.
    if (m_recorder.LastTitle().isEmpty() && (!m_setup.byTitle || !ctx->titled.load()))
        m_recorder.newTitle(
                oneFileTitle(stationName(), m_setup.runStart), m_setup.runStart, kRecorderStream);
    audio::ChannelSetSync(stream, audio::SYNC_END, 0, &EndSyncProc, ctx.get());
    audio::ChannelSetSync(stream, audio::SYNC_RECONNECT, 0, &ReconnectSyncProc, ctx.get());
    audio::ChannelSetAttribute(stream, audio::ATTRIB_VOL, 0.0f);
    audio::ChannelPlay(stream, false);
    post(generation, [this, generation] { connected(generation); });
}

void PlannedRecordingRun::connected(quint64)
{
    setState(State::Recording);
    if (m_toldDown) {
        m_toldDown = false;
        emit problem(
                u"Geplante Aufnahme: „%1“ ist wieder erreichbar, die Aufnahme läuft weiter."_s.arg(
                        stationName()));
    }
}

QString PlannedRecordingRun::retrySeconds() const
{
    return QString::number(qMax(1, m_retryDelayMs / 1000));
}

void PlannedRecordingRun::waitAndRetry(const QString &text)
{
    setState(State::Waiting);
    if (!m_toldDown) { // once until the station is back
        m_toldDown = true;
        emit problem(text);
    }
    m_retry.start(m_retryDelayMs);
}

void PlannedRecordingRun::connectFailed(quint64, int code)
{
    const QString why = code == audio::ERROR_TIMEOUT ? u"antwortet nicht"_s
            : code == audio::ERROR_NONET             ? u"ist nicht zu erreichen (kein Netz?)"_s
            : code == audio::ERROR_FILEFORM          ? u"sendet nichts Abspielbares"_s
                                                     : u"ist nicht zu erreichen"_s;
    waitAndRetry(u"Geplante Aufnahme: Der Sender „%1“ %2. Kestrune versucht es alle %3 "
                 "Sekunden wieder."_s.arg(stationName(), why, retrySeconds()));
}

void PlannedRecordingRun::lost(quint64)
{
    // The engine gave up reconnecting: the open file ends after its last whole frame and
    // goes on when the next connection brings the same title.
    m_recorder.streamGap(kRecorderStream);
    waitAndRetry(u"Geplante Aufnahme: Die Verbindung zu „%1“ ist abgebrochen. Kestrune "
                 "versucht es alle %2 Sekunden wieder."_s.arg(stationName(), retrySeconds()));
}

void PlannedRecordingRun::recorderStopped(const QString &reason)
{
    if (m_state == State::Stopped)
        return;
    emit problem(u"Geplante Aufnahme von „%1“ gestoppt: %2"_s.arg(stationName(), reason));
    stop();
}

void PlannedRecordingRun::stop()
{
    if (m_state == State::Stopped)
        return;
    m_retry.stop();
    audio::HSTREAM stream = 0;
    std::shared_ptr<Context> ctx;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        stream = std::exchange(m_stream, 0);
        ctx = std::move(m_context);
    }
    ++m_generation; // what the old connection still posts is dropped
    if (ctx)
        audio::StreamCancelCreate(ctx.get()); // a connection being made gives up soon
    setState(State::Stopped);
    runJob([this, stream, ctx]() mutable {
        audio::StreamFree(stream);
        ctx.reset();
        // The file is closed once no byte can come any more; then it is finished.
        m_recorder.setActive(false);
        QMetaObject::invokeMethod(this, &PlannedRecordingRun::finished, Qt::QueuedConnection);
    });
}

void PlannedRecordingRun::DataProc(const void *buffer, audio::DWORD length, void *user)
{
    auto *ctx = static_cast<Context *>(user);
    PlannedRecordingRun *self = ctx->run;
    if (ctx->generation != self->m_generation.load())
        return;
    if (buffer && length == 0) {
        const QByteArray line(static_cast<const char *>(buffer));
        if (line.toLower().startsWith("icy-metaint:"))
            ctx->titled.store(true);
        self->m_recorder.onHeaderLine(line, kRecorderStream);
    } else if (buffer) {
        self->m_recorder.onData(buffer, length, kRecorderStream);
    } else {
        self->m_recorder.streamGap(kRecorderStream); // the download ended: a gap, not the end
    }
}

void PlannedRecordingRun::TitleSyncProc(
        audio::HSYNC, audio::DWORD channel, audio::DWORD, void *user)
{
    auto *ctx = static_cast<Context *>(user);
    PlannedRecordingRun *self = ctx->run;
    if (ctx->generation != self->m_generation.load())
        return;
    const char *meta = audio::ChannelGetTags(channel, audio::TAG_META);
    if (!meta)
        return;
    const std::optional<QString> title = titleFromMeta(AnsiPtrToString(meta));
    if (title)
        self->m_recorder.changeTitle(*title, QDateTime::currentDateTime(), kRecorderStream);
}

void PlannedRecordingRun::EndSyncProc(audio::HSYNC, audio::DWORD, audio::DWORD, void *user)
{
    auto *ctx = static_cast<Context *>(user);
    const quint64 generation = ctx->generation;
    ctx->run->post(generation, [run = ctx->run, generation] { run->lost(generation); });
}

void PlannedRecordingRun::ReconnectSyncProc(
        audio::HSYNC, audio::DWORD, audio::DWORD data, void *user)
{
    auto *ctx = static_cast<Context *>(user);
    if (ctx->generation != ctx->run->m_generation.load())
        return;
    if ((data & 0xFFFF) != 0)
        ctx->run->m_recorder.streamGap(kRecorderStream);
}
