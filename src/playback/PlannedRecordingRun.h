#pragma once

#include "Audio.h"
#include "Recorder.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// One planned recording while it runs: a stream of its own in the engine, played at
// volume 0 beside whatever the user listens to (the engine mixes it into the one
// output, so nothing of it is heard), whose bytes and titles go to a recorder of its own.
//
// Threads and hand-off:
// - GUI thread: start, stop, the retry timer, every signal.
// - The run's worker (m_worker, one job at a time): frees the previous stream and opens
//   the next (StreamCreateURL blocks), or frees the stream at the end.
// - Engine threads of the stream: the download procedure and the syncs feed the recorder
//   directly, in stream order; what the GUI thread must learn goes there as a queued
//   call stamped with the connection's generation, dropped when a newer one started.
// The recorder keeps one stream number for the whole run: a connection that is lost and
// made anew is a gap in the same title's file (or the one file), as the engine's own
// reconnection is.
class PlannedRecordingRun : public QObject {
    Q_OBJECT
public:
    struct Setup {
        qint64 planId = 0;
        Recorder::StationInfo station; // name, home page, and the address to record
        QString folder; // ends with "/"
        bool byTitle = true; // a file per title, or one file for the whole time
        bool dropShortTitles = false;
        bool skipRecordedTitles = false;
        QDateTime runStart; // when this run was due: names the one file
        QDateTime until;
    };
    enum class State { Idle, Connecting, Recording, Waiting, Stopped };

    explicit PlannedRecordingRun(Setup setup, QObject *parent = nullptr);
    // Stops and waits until the stream is gone; the open file is finished.
    ~PlannedRecordingRun() override;

    void start();
    // Ends the recording: the stream goes (off the GUI thread) and the open file is
    // closed and finished; finished() follows.
    void stop();

    State state() const { return m_state; }
    const Setup &setup() const { return m_setup; }
    // The wait before a connection is tried again (the station did not answer, or the
    // engine gave up reconnecting).
    void setRetryDelayMs(int ms) { m_retryDelayMs = ms; }
    static constexpr int kRetryDelayMs = 30 * 1000;
    // Returns once every file closed so far is finished (tags, .m4a).
    void waitForFinishedFiles() { m_recorder.waitForFinishedFiles(); }
    // The title of the one file: "<station> - Aufnahme <date>, <time> Uhr".
    static QString oneFileTitle(const QString &station, const QDateTime &runStart);

signals:
    void stateChanged();
    // For the status window (German): the station does not answer, is back, or the
    // recording had to stop (folder, disk, format).
    void problem(const QString &text);
    void finished();

private:
    struct Context {
        PlannedRecordingRun *run;
        quint64 generation;
        std::atomic<bool> titled { false }; // the stream sends titles (icy-metaint)
    };

    void connectStream();
    // On the worker: opens the stream and starts it without sound.
    void connectJob(const std::shared_ptr<Context> &ctx);
    // Runs fn on the run's worker once its previous job has ended.
    void runJob(std::function<void()> fn);
    void setState(State state);
    void connected(quint64 generation);
    void connectFailed(quint64 generation, int code);
    void lost(quint64 generation);
    // Waits and connects again; tells `text` once until the station is back.
    void waitAndRetry(const QString &text);
    QString retrySeconds() const; // the wait before the next attempt, for the messages
    void recorderStopped(const QString &reason);
    void post(quint64 generation, std::function<void()> fn);
    QString stationName() const;

    static void DataProc(const void *buffer, audio::DWORD length, void *user);
    static void TitleSyncProc(audio::HSYNC, audio::DWORD channel, audio::DWORD data, void *user);
    static void EndSyncProc(audio::HSYNC, audio::DWORD channel, audio::DWORD data, void *user);
    static void ReconnectSyncProc(
            audio::HSYNC, audio::DWORD channel, audio::DWORD data, void *user);

    const Setup m_setup;
    Recorder m_recorder; // any thread (its own lock)
    State m_state = State::Idle; // GUI thread
    bool m_toldDown = false; // GUI thread: the station's failure was told, not its return yet
    int m_retryDelayMs = kRetryDelayMs; // GUI thread
    QTimer m_retry; // GUI thread
    std::thread m_worker; // GUI thread starts and joins it
    std::atomic<quint64> m_generation { 0 };
    std::mutex m_mutex;
    audio::HSTREAM m_stream = 0; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex: no new stream is taken on
    // Guarded by m_mutex: the context of the connection being made or of m_stream; its
    // engine threads use it until the stream is freed.
    std::shared_ptr<Context> m_context;
};
