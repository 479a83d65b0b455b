#include "Player.h"

#include "Knob.h"
#include "MessageBox.h"
#include "MetaText.h"
#include "NetProxy.h"
#include "PostIfCurrent.h"
#include "Station.h"

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QToolButton>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPlayer, "kestrune.player")

namespace {
// STREAM_STATUS | STREAM_BLOCK | STREAM_AUTOFREE, and reconnected while the setting
// (CONFIG_NET_RECONNECT) allows it.
constexpr audio::DWORD kStreamFlags = 0x940000 | audio::STREAM_RECONNECT;
// Playback starts once more than this share of the stream buffer is filled.
constexpr int kStartPercent = 65;
// Contexts of older streams are kept a while: an engine thread may still hold one.
constexpr std::size_t kKeptContexts = 8;

const float kBandCentres[3] = { 125.0f, 1000.0f, 12000.0f };
constexpr float kBandWidth = 18.0f;
} // namespace

Player::Player(const Controls &controls, Recorder &recorder, QObject *parent)
    : QObject(parent)
    , m_c(controls)
    , m_recorder(recorder)
{
    m_tmrZarAridu.setInterval(50);
    connect(&m_tmrZarAridu, &QTimer::timeout, this, &Player::tmrZarAridu_Timer);
    m_tmrRecord.setInterval(300);
    connect(&m_tmrRecord, &QTimer::timeout, this, &Player::tmrRecord_Timer);
    connect(m_c.btnRecord, &QToolButton::clicked, this, &Player::btnRecord_Click);
    m_recorder.setNoticeHandler([this](Recorder::Notice notice) {
        if (notice == Recorder::Notice::RecordingStopped) {
            // The recorder is off already, whichever stream plays by now: the button and
            // the indicator follow it in any case.
            QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (m_recorder.RecordingActive())
                            return; // switched on again meanwhile
                        m_c.btnRecord->setChecked(false);
                        btnRecord_Click();
                        emit recorderNotice(Recorder::Notice::RecordingStopped);
                    },
                    Qt::QueuedConnection);
            return;
        }
        post(m_generation.load(), [this, notice] { emit recorderNotice(notice); });
    });
    setIndicator(false);
    m_c.MyButton2->setToolTip(u"Sender abspielen"_s);
    m_c.btnStop->setToolTip(u"Aktuelle Wiedergabe stoppen"_s);
}

Player::~Player()
{
    shutdown();
}

void Player::shutdown()
{
    cancelConnecting();
    for (const auto &worker : m_workers)
        worker->thread.join();
    m_workers.clear();
}

void Player::reapWorkers()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void Player::startWorker(std::function<void()> fn)
{
    reapWorkers();
    auto worker = std::make_unique<Worker>();
    Worker *raw = worker.get();
    raw->thread = std::thread([raw, fn = std::move(fn)] {
        fn();
        raw->done.store(true);
    });
    m_workers.push_back(std::move(worker));
}

void Player::cancelConnecting()
{
    if (m_connectingGeneration.exchange(0) != 0 && m_connectingContext)
        audio::StreamCancelCreate(m_connectingContext);
    m_connectingContext = nullptr;
}

void Player::freeChannel()
{
    audio::HSTREAM old = 0;
    std::shared_ptr<StreamContext> oldContext;
    {
        const std::lock_guard lock(m_channelMutex);
        old = m_PlayChannel.exchange(0);
        oldContext = std::move(m_channelContext);
        for (auto &fx : m_EqHandles)
            fx.store(0);
    }
    if (!old)
        return;
    // Stopped at once; freeing joins the stream's threads, which may take a moment.
    audio::ChannelStop(old);
    startWorker([old, oldContext] { audio::StreamFree(old); });
}

void Player::post(quint64 generation, std::function<void()> fn)
{
    postIfCurrent(this, m_generation, generation, std::move(fn));
}

void Player::setProxy(bool direct, const QString &proxyText)
{
    NetProxy::set({ direct, proxyText.left(100) });
    // The engine reads the text anew at each connection; RadioPlay refreshes it.
    audio::SetConfigPtr(audio::CONFIG_NET_PROXY, direct ? nullptr : m_ProxyBuffer.constData());
}

bool Player::directConnection() const
{
    return NetProxy::current().direct;
}

QString Player::proxyText() const
{
    return NetProxy::current().text;
}

void Player::setBoosterGains(const int gains[3], bool on)
{
    for (int i = 0; i < 3; ++i)
        m_gains[i].store(on ? gains[i] : 0);
}

bool Player::SetEqGain(int band, int gain)
{
    if (band < 0 || band > 3)
        return false;
    const audio::HFX fx = m_EqHandles[band].load();
    audio::DX8_PARAMEQ p {};
    if (!audio::FXGetParameters(fx, &p))
        return false;
    p.fGain = float(gain);
    return audio::FXSetParameters(fx, &p);
}

void Player::setAutoReconnect(bool on)
{
    m_autoReconnect = on;
    audio::SetConfig(audio::CONFIG_NET_RECONNECT, on ? kReconnectAttempts : 0);
}

void Player::leaveGap()
{
    if (!m_inGap)
        return;
    m_inGap = false;
    m_c.lblName->setText(m_nameBeforeGap);
}

void Player::RadioPlay(const QString &address, float attenuation, const ListTexts &list)
{
    if (audio::GetDeviceStatus() == audio::DWORD(-1)) {
        // No sound server yet: the window says so and enables play once there is one.
        QApplication::beep();
        return;
    }
    m_c.Knob2->setValue(50);
    m_c.MyButton2->setEnabled(false);
    m_c.btnStop->setEnabled(false);
    if (attenuation != 0.0f)
        m_c.Knob2->setValue(qRound(attenuation));
    m_c.lblVolChan->setText(QString::number(m_c.Knob2->value()) + u" %"_s);
    // A connection still being opened is given up for this one, without waiting.
    cancelConnecting();
    // The text goes to the engine as bytes with a terminating NUL; it is read at the
    // connection. QByteArray keeps the NUL behind its data.
    const NetProxy::Setting proxy = NetProxy::current();
    m_ProxyBuffer = proxy.text.toUtf8();
    audio::SetConfigPtr(
            audio::CONFIG_NET_PROXY, proxy.direct ? nullptr : m_ProxyBuffer.constData());

    m_list = list;
    m_list.genre = genreForDisplay(list.genre);
    m_inGap = false; // the new stream shows its own state
    // The buffering tick reads the old stream's tags; it must be over before the worker
    // frees that stream.
    m_tmrZarAridu.stop();
    const quint64 generation = m_generation.fetch_add(1) + 1;
    m_connectingGeneration.store(generation); // counts as running before the worker can end
    // Held by the worker while it connects and by the channel while the stream lives;
    // also kept for the last few streams, for an engine thread that frees its own.
    const auto ctx = std::make_shared<StreamContext>(StreamContext { this, generation });
    {
        const std::lock_guard lock(m_contextsMutex);
        m_contexts.push_back(ctx);
        while (m_contexts.size() > kKeptContexts)
            m_contexts.pop_front();
    }
    m_connectingContext = ctx.get();
    m_recorder.streamStarting(generation, { list.name, list.homepage, address });
    // Stop ends the connecting too.
    m_c.MyButton2->setVisible(false);
    m_c.btnStop->setVisible(true);
    m_c.btnStop->setEnabled(true);
    const float volume = m_c.Knob2->value() / 100.0f;
    startWorker([this, address, generation, volume, ctx] {
        StreamOpenThread(address, generation, volume, ctx);
    });
    emit streamStarting(address, list.name);
}

void Player::StreamOpenThread(
        QString url, quint64 generation, float volume, std::shared_ptr<StreamContext> ctx)
{
    const auto clearConnecting = [this, generation] {
        quint64 expected = generation;
        m_connectingGeneration.compare_exchange_strong(expected, 0);
    };
    post(generation, [this] {
        m_c.lblName->setText(u"verbinde..."_s);
        m_c.lblBPS->clear();
        setTitle(QString());
    });
    audio::HSTREAM old = 0;
    std::shared_ptr<StreamContext> oldContext;
    {
        const std::lock_guard lock(m_channelMutex);
        if (generation != m_generation.load())
            return; // replaced before it began: the newer worker takes the channel over
        old = m_PlayChannel.exchange(0);
        oldContext = std::move(m_channelContext);
    }
    audio::StreamFree(old); // stops what was playing
    oldContext.reset();

    const QByteArray address = url.toUtf8();
    const audio::HSTREAM stream = audio::StreamCreateURL(
            address.constData(), 0, kStreamFlags, &Player::StreamDataProc, ctx.get());
    bool wanted = false;
    {
        const std::lock_guard lock(m_channelMutex);
        wanted = generation == m_generation.load();
        if (wanted && stream) {
            m_PlayChannel.store(stream);
            m_channelContext = ctx;
        }
    }
    if (!wanted) {
        // Stopped or replaced while connecting: nothing of it is shown or played.
        audio::StreamFree(stream);
        return;
    }
    if (!stream) {
        const int code = audio::ErrorGetCode();
        // The worker counts as running until the failure reaches the GUI thread. There
        // the player is stopped and free before the box opens: the box waits for the
        // user in an event loop of its own, and meanwhile the media controls must see
        // "stopped" and may start the next station. Nothing follows the box.
        post(generation, [this, code, clearConnecting] {
            m_c.lblName->setText(u"Keine Wiedergabe möglich!"_s);
            // Neither the server's status line nor the station before keeps standing.
            m_c.lblBPS->clear();
            m_c.lblGenre->clear();
            m_c.btnStop->setEnabled(true);
            m_c.MyButton2->setEnabled(true);
            SetTransportState(true);
            clearConnecting();
            ShowBassError(
                    u"Momentan kann keine Verbindung mit diesem Sender aufgebaut werden!"_s, code);
        });
        return;
    }
    // The recorder follows the titles from the first one on, in stream order, also while
    // the stream is still buffering: a title's bytes are kept from its very start. The
    // window learns them once playing starts (tmrZarAridu).
    audio::ChannelSetSync(stream, audio::SYNC_META, 0, &Player::RecorderTitleSyncProc, ctx.get());
    if (const std::optional<QString> title = readTitle(stream)) // one that came before the sync
        m_recorder.changeTitle(*title, QDateTime::currentDateTime(), generation);
    audio::ChannelSetAttribute(stream, audio::ATTRIB_VOL, volume);
    for (int band = 0; band < 3; ++band) {
        const audio::HFX fx = audio::ChannelSetFX(stream, audio::FX_DX8_PARAMEQ, 0);
        m_EqHandles[band].store(fx);
        const audio::DX8_PARAMEQ p { kBandCentres[band], kBandWidth, 0.0f };
        audio::FXSetParameters(fx, &p);
        SetEqGain(band, m_gains[band].load());
    }
    post(generation, [this, stream] {
        // The knob may have been turned while connecting, when there was no stream to
        // take the value; from here on each turn reaches this stream directly.
        audio::ChannelSetAttribute(stream, audio::ATTRIB_VOL, m_c.Knob2->value() / 100.0f);
        m_c.btnStop->setEnabled(true);
        m_c.MyButton2->setEnabled(true);
        SetTransportState(false);
        m_tmrZarAridu.start();
    });
    clearConnecting();
}

void Player::tmrZarAridu_Timer()
{
    const audio::HSTREAM channel = m_PlayChannel.load();
    const audio::QWORD end = audio::StreamGetFilePosition(channel, audio::FILEPOS_END);
    const audio::QWORD buffered = audio::StreamGetFilePosition(channel, audio::FILEPOS_BUFFER);
    const audio::QWORD connected = audio::StreamGetFilePosition(channel, audio::FILEPOS_CONNECTED);
    const bool valid = end != audio::QWORD(-1) && end > 0 && buffered != audio::QWORD(-1);
    const int progress = valid ? int(qRound(double(buffered) * 100.0 / double(end))) : 0;
    if (valid && connected != audio::QWORD(-1) && connected != 0 && progress <= kStartPercent) {
        m_c.lblName->setText(u"puffern... "_s + QString::number(progress) + u'%');
        return;
    }
    m_tmrZarAridu.stop();

    // Without server tags the list's name, rate and genre stand there, not "verbinde...",
    // the server's status line or the previous station's genre.
    QString name = m_list.name;
    m_c.lblBPS->setText(m_list.bitrate.isEmpty() ? QString() : m_list.bitrate + u" kbps"_s);
    m_c.lblGenre->setText(m_list.genre);
    const char *tags = audio::ChannelGetTags(channel, audio::TAG_ICY);
    if (!tags)
        tags = audio::ChannelGetTags(channel, audio::TAG_HTTP);
    for (const char *p = tags; p && *p; p += qstrlen(p) + 1) {
        const QString line = AnsiPtrToString(p);
        // Servers write "icy-name:Name" or "icy-name: Name"; the blank is no part of it.
        if (line.startsWith(u"icy-name:"))
            name = line.mid(9).trimmed();
        else if (line.startsWith(u"icy-br:"))
            m_c.lblBPS->setText(line.mid(7).trimmed() + u" kbps"_s);
        else if (line.startsWith(u"icy-genre:"))
            m_c.lblGenre->setText(line.mid(10).trimmed());
    }
    showStationName(name); // before the first title: a notification names the station
    ShowStreamTitle();
    // The server went away before this station started: its syncs tell only changes.
    if (audio::GetDeviceStatus() == audio::DEVICE_STATUS_LOST)
        showOutputGap();
    StreamContext *ctx = nullptr;
    {
        const std::lock_guard lock(m_channelMutex);
        ctx = m_channelContext.get();
    }
    audio::ChannelSetSync(channel, audio::SYNC_META, 0, &Player::TitleSyncProc, ctx);
    audio::ChannelSetSync(channel, audio::SYNC_END, 0, &Player::EndSyncProc, ctx);
    audio::ChannelSetSync(channel, audio::SYNC_RECONNECT, 0, &Player::ReconnectSyncProc, ctx);
    audio::ChannelSetSync(channel, audio::SYNC_DEV_FAIL, 0, &Player::DeviceSyncProc, ctx);
    audio::ChannelPlay(channel, false);
}

std::optional<QString> Player::readTitle(audio::HSTREAM channel)
{
    const char *meta = audio::ChannelGetTags(channel, audio::TAG_META);
    if (!meta)
        return std::nullopt;
    return titleFromMeta(AnsiPtrToString(meta));
}

void Player::ShowStreamTitle()
{
    if (const std::optional<QString> title = readTitle(m_PlayChannel.load()))
        setTitle(*title);
}

void Player::RecorderTitleSyncProc(audio::HSYNC, audio::DWORD channel, audio::DWORD, void *user)
{
    auto *ctx = static_cast<StreamContext *>(user);
    if (!ctx || ctx->generation != ctx->player->m_generation.load())
        return;
    Player *self = ctx->player;
    const std::optional<QString> title = readTitle(channel);
    if (title)
        self->m_recorder.changeTitle(*title, QDateTime::currentDateTime(), ctx->generation);
}

void Player::setTitle(const QString &title)
{
    m_c.lblSong->setText(title);
    if (title == m_CurrentTitle)
        return;
    m_CurrentTitle = title;
    emit titleChanged(title);
}

void Player::showStationName(const QString &name)
{
    m_c.lblName->setText(name);
    emit stationNameShown(name);
}

void Player::StreamDataProc(const void *buffer, audio::DWORD length, void *user)
{
    auto *ctx = static_cast<StreamContext *>(user);
    Player *self = ctx->player;
    if (ctx->generation != self->m_generation.load())
        return; // a stream that is being replaced
    if (buffer && length == 0) {
        const QByteArray line(static_cast<const char *>(buffer));
        self->m_recorder.onHeaderLine(line, ctx->generation);
        if (!ctx->statusShown) {
            ctx->statusShown = true;
            const QString text = decodeServerText(line);
            self->post(ctx->generation, [self, text] { self->m_c.lblBPS->setText(text); });
        }
        return;
    }
    self->m_recorder.onData(buffer, length, ctx->generation);
}

void Player::TitleSyncProc(audio::HSYNC, audio::DWORD channel, audio::DWORD, void *user)
{
    auto *ctx = static_cast<StreamContext *>(user);
    if (!ctx || ctx->generation != ctx->player->m_generation.load())
        return;
    Player *self = ctx->player;
    // The recorder has learnt the title already (RecorderTitleSyncProc); the window now.
    if (const std::optional<QString> title = readTitle(channel)) {
        const QString t = *title;
        self->post(ctx->generation, [self, t] { self->setTitle(t); });
    }
}

void Player::EndSyncProc(audio::HSYNC, audio::DWORD, audio::DWORD, void *user)
{
    auto *ctx = static_cast<StreamContext *>(user);
    if (!ctx)
        return;
    Player *self = ctx->player;
    self->post(ctx->generation, [self] {
        self->m_inGap = false;
        self->m_c.lblName->setText(u"Keine Wiedergabe"_s);
        self->m_c.lblBPS->clear();
        self->setTitle(QString());
        self->SetTransportState(true);
    });
}

void Player::ReconnectSyncProc(audio::HSYNC, audio::DWORD, audio::DWORD data, void *user)
{
    auto *ctx = static_cast<StreamContext *>(user);
    if (!ctx || ctx->generation != ctx->player->m_generation.load())
        return;
    Player *self = ctx->player;
    const int attempt = int(data & 0xFFFF);
    const int attempts = int(data >> 16);
    if (attempt == 0) { // the bytes flow again; the title stays until the next one
        self->post(ctx->generation, [self] { self->leaveGap(); });
        return;
    }
    // Every byte of the broken connection has been written by now, none of the next.
    self->m_recorder.streamGap(ctx->generation);
    self->post(ctx->generation, [self, attempt, attempts] {
        if (!self->m_inGap) {
            self->m_inGap = true;
            self->m_nameBeforeGap = self->m_c.lblName->text();
        }
        self->m_c.lblName->setText(
                u"Verbindung unterbrochen – neuer Versuch %1 von %2 ..."_s.arg(attempt).arg(
                        attempts));
    });
}

void Player::DeviceSyncProc(audio::HSYNC, audio::DWORD, audio::DWORD data, void *user)
{
    auto *ctx = static_cast<StreamContext *>(user);
    if (!ctx || ctx->generation != ctx->player->m_generation.load())
        return;
    Player *self = ctx->player;
    const bool lost = data != 0;
    self->post(ctx->generation, [self, lost] {
        if (lost)
            self->showOutputGap();
        else
            self->leaveGap();
    });
}

void Player::showOutputGap()
{
    if (!m_inGap) {
        m_inGap = true;
        m_nameBeforeGap = m_c.lblName->text();
    }
    m_c.lblName->setText(u"Audioausgabe unterbrochen – verbinde neu ..."_s);
}

void Player::SetTransportState(bool stopped)
{
    m_c.btnStop->setVisible(!stopped);
    m_c.MyButton2->setVisible(stopped);
    m_c.btnRecord->setToolTip(u"Aufnahme starten"_s);
    if (stopped) {
        m_recorder.setActive(false);
        m_c.btnRecord->setChecked(false);
        m_c.btnRecord->setEnabled(false);
        m_tmrRecord.stop();
    } else {
        m_c.btnRecord->setEnabled(true);
    }
    setIndicator(false);
    emit transportChanged(stopped);
}

void Player::btnRecord_Click()
{
    const bool on = m_c.btnRecord->isChecked();
    m_recorder.setActive(on);
    m_c.btnRecord->setToolTip(on ? u"Aufnahme beenden"_s : u"Aufnahme starten"_s);
    if (on) {
        m_tmrRecord.start();
        setIndicator(true);
    } else {
        m_tmrRecord.stop();
        setIndicator(false);
    }
}

void Player::tmrRecord_Timer()
{
    setIndicator(!m_indicatorRed);
}

void Player::setIndicator(bool red)
{
    m_indicatorRed = red;
    QFont f = m_c.Label4->font();
    f.setPointSize(red ? 12 : 8);
    m_c.Label4->setFont(f);
    m_c.Label4->setStyleSheet(red ? u"color: #FF0000; background: transparent;"_s
                                  : u"color: #E0E0E0; background: transparent;"_s);
}

void Player::btnStop_Click()
{
    if (isConnecting()) {
        // What the worker still posts belongs to a stream nobody wants any more.
        const quint64 generation = m_generation.fetch_add(1) + 1;
        cancelConnecting();
        m_recorder.streamStarting(generation);
        showStationName(m_list.name);
        m_c.lblBPS->clear();
        m_c.lblGenre->clear();
        m_c.MyButton2->setEnabled(true);
    }
    m_tmrZarAridu.stop();
    // The stream goes, and its connection with it (also a reconnection waiting).
    freeChannel();
    leaveGap();
    SetTransportState(true);
}

void Player::ShowBassError(const QString &text, int code)
{
    MsgBox(text, MessageBox::kExclamation, u"Fehler!"_s, u"Fehlercode: "_s + QString::number(code));
}
