#pragma once

#include "Audio.h"
#include "Recorder.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class Knob;
class QLabel;
class QToolButton;

// The stream player: opens the current station's stream on a connection worker so the
// window stays responsive, waits until the engine has buffered enough, shows the
// server's name, bit rate and genre, starts playback and follows the titles.
//
// Threads and hand-off:
// - GUI thread: RadioPlay, the stop button, tmrZarAridu, every change to a widget.
// - Connection workers (StreamOpenThread): the current one is named by
//   m_connectingGeneration, which RadioPlay sets before the worker starts and which
//   is cleared when its work is done (when the connection failed: on the GUI thread,
//   before the error box opens). A play or stop while connecting cancels that connection at once
//   (audio::StreamCancelCreate) and never waits for it: a replaced worker hands the
//   stream it may still get straight back to the engine and posts nothing.
//   m_channelMutex makes "is this worker's stream still wanted, then it plays" one
//   step against the next worker taking the channel over.
// - Engine threads: StreamDataProc, RecorderTitleSyncProc, TitleSyncProc, EndSyncProc,
//   ReconnectSyncProc, DeviceSyncProc.
//   The recorder is fed on them directly, in stream order; everything for the window
//   goes to the GUI thread as a queued call carrying values, stamped with the stream's
//   generation, and is dropped there when a newer stream has started meanwhile.
//
// A live stream that breaks off while playing is reconnected by the engine (the same
// stream, so volume, equaliser and syncs stay); the player shows each attempt in
// lblName, keeps the title, tells the recorder of the gap, and shows "Keine
// Wiedergabe" only when the engine gives up (END).
class Player : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QLabel *lblName = nullptr;
        QLabel *lblBPS = nullptr;
        QLabel *lblGenre = nullptr;
        QLabel *lblSong = nullptr;
        QLabel *lblVolChan = nullptr;
        QLabel *Label4 = nullptr; // the recording indicator
        QToolButton *MyButton2 = nullptr;
        QToolButton *btnStop = nullptr;
        QToolButton *btnRecord = nullptr;
        Knob *Knob2 = nullptr;
    };

    // What the list knows of a station: shown where the server announces nothing.
    struct ListTexts {
        // A constructor rather than an aggregate: callers that name three fields stay
        // free of missing-initializer warnings.
        ListTexts(QString name_ = {}, QString bitrate_ = {}, QString genre_ = {},
                QString homepage_ = {})
            : name(std::move(name_))
            , bitrate(std::move(bitrate_))
            , genre(std::move(genre_))
            , homepage(std::move(homepage_))
        {
        }
        QString name;
        QString bitrate;
        QString genre;
        QString homepage; // for the recordings' tags; empty: the server's, if it names one
    };

    Player(const Controls &controls, Recorder &recorder, QObject *parent = nullptr);
    ~Player() override;

    // Prepares the channel knob and opens the address on a connection worker; a
    // connection still being opened is given up for it at once.
    void RadioPlay(const QString &address, float attenuation, const ListTexts &list = {});
    void btnStop_Click();
    void btnRecord_Click();
    // The recording indicator: red at 12 pt or light grey at 8 pt.
    bool indicatorRed() const { return m_indicatorRed; }
    void SetTransportState(bool stopped);
    // Reads the playing stream's metadata and shows its title (GUI thread).
    void ShowStreamTitle();

    // The proxy for the next connections of the whole program (streams and downloads):
    // direct, or the text "[user:pass@]server:port" (empty: the system's settings). The
    // text is never logged.
    void setProxy(bool direct, const QString &proxyText);
    bool directConnection() const;
    QString proxyText() const;

    // The booster's gains, set on every new stream's equaliser.
    void setBoosterGains(const int gains[3], bool on);
    // Sets the gain of one of the current stream's three bands (dB).
    bool SetEqGain(int band, int gain);

    // Reconnection of a live stream that breaks off while playing: kReconnectAttempts
    // attempts, or none. Reaches the playing stream at once (also one waiting to retry).
    void setAutoReconnect(bool on);
    bool autoReconnect() const { return m_autoReconnect; }
    static constexpr int kReconnectAttempts = 5;
    // lblName shows a reconnection's attempts.
    bool reconnecting() const { return m_inGap; }

    audio::HSTREAM PlayChannel() const { return m_PlayChannel.load(); }
    bool isConnecting() const { return m_connectingGeneration.load() != 0; }
    audio::HFX eqHandle(int band) const
    {
        return band >= 0 && band < 4 ? m_EqHandles[band].load() : 0;
    }
    QString CurrentTitle() const { return m_CurrentTitle; }
    bool tmrZarAriduActive() const { return m_tmrZarAridu.isActive(); }

    // Ends the worker; called before the engine is freed at shutdown.
    void shutdown();

signals:
    // A new stream is being opened: its address and the list's name of the station.
    void streamStarting(const QString &address, const QString &stationName);
    // lblName names the station: the server's own name, or the list's where the server
    // announces none. The desktop's services use the same name.
    void stationNameShown(const QString &name);
    // The title shown changed; empty when the title was cleared (a new stream, the end).
    void titleChanged(const QString &title);
    // SetTransportState ran: the play button is shown (stopped) or the stop button.
    void transportChanged(bool stopped);
    void recorderNotice(Recorder::Notice notice); // for the user, on the GUI thread

private:
    struct StreamContext {
        Player *player;
        quint64 generation;
        bool statusShown = false; // the first header line (the status) was shown
    };

    void StreamOpenThread(QString url, quint64 generation, float volume,
            std::shared_ptr<StreamContext> ctx);
    // GUI thread: the connection being opened is given up (its worker ends by itself).
    void cancelConnecting();
    // GUI thread: runs fn on a worker of its own; finished workers are joined later.
    void startWorker(std::function<void()> fn);
    void reapWorkers();
    // The current stream ends and its connection closes, off the GUI thread.
    void freeChannel();
    void tmrZarAridu_Timer();
    void tmrRecord_Timer();
    void setIndicator(bool red);
    void ShowBassError(const QString &text, int code);
    // The stream's current title from its last metadata text; any thread.
    static std::optional<QString> readTitle(audio::HSTREAM channel);
    // Runs a function on the GUI thread when no newer stream has started by then.
    void post(quint64 generation, std::function<void()> fn);
    // lblName shows the station's name, and who follows the player learns it.
    void showStationName(const QString &name);
    // Shows a title (empty: clears it) and tells who follows the titles.
    void setTitle(const QString &title);

    static void StreamDataProc(const void *buffer, audio::DWORD length, void *user);
    static void TitleSyncProc(audio::HSYNC, audio::DWORD channel, audio::DWORD data, void *user);
    // The recorder's own META sync, set as soon as the stream exists.
    static void RecorderTitleSyncProc(
            audio::HSYNC, audio::DWORD channel, audio::DWORD data, void *user);
    static void EndSyncProc(audio::HSYNC, audio::DWORD channel, audio::DWORD data, void *user);
    static void DeviceSyncProc(audio::HSYNC handle, audio::DWORD channel, audio::DWORD data, void *user);
    // GUI thread: lblName tells that the sound server is away until it is back.
    void showOutputGap();
    static void ReconnectSyncProc(
            audio::HSYNC, audio::DWORD channel, audio::DWORD data, void *user);
    // GUI thread: a reconnection is over (back, stopped, replaced or given up).
    void leaveGap();

    Controls m_c;
    Recorder &m_recorder;
    QTimer m_tmrZarAridu;
    QTimer m_tmrRecord;
    bool m_indicatorRed = false;
    QString m_CurrentTitle; // GUI thread
    ListTexts m_list; // GUI thread: shown unless the server announces its own
    bool m_autoReconnect = true; // GUI thread
    bool m_inGap = false; // GUI thread: lblName shows the attempts instead of m_nameBeforeGap
    QString m_nameBeforeGap; // GUI thread

    std::atomic<audio::HSTREAM> m_PlayChannel { 0 };
    // The generation whose connection is being opened; 0: none (the guard against two).
    std::atomic<quint64> m_connectingGeneration { 0 };
    StreamContext *m_connectingContext = nullptr; // GUI thread: that connection's context
    std::mutex m_channelMutex; // taking m_PlayChannel over, against a replaced worker
    // Guarded by m_channelMutex: the context of m_PlayChannel's stream, which its engine
    // threads use until the stream is freed (the freeing side holds it until then).
    std::shared_ptr<StreamContext> m_channelContext;
    std::atomic<quint64> m_generation { 0 };
    std::atomic<audio::HFX> m_EqHandles[4] = { 0, 0, 0, 0 };
    std::atomic<int> m_gains[3] = { 0, 0, 0 }; // the gains the next equaliser gets
    struct Worker {
        std::thread thread;
        std::atomic<bool> done { false };
    };
    std::list<std::unique_ptr<Worker>> m_workers; // GUI thread only
    std::mutex m_contextsMutex;
    std::deque<std::shared_ptr<StreamContext>> m_contexts; // guarded by m_contextsMutex
    QByteArray m_ProxyBuffer; // read by the engine at each connection
};
