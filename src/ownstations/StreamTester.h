#pragma once

#include "Audio.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <thread>

// The stream test of the add dialog: opens an address on a worker of its own, watches
// the buffer and plays it once more than 75 % is buffered or the download has ended.
// It lives for the whole run (the test stream survives the dialog); each test frees the
// previous test stream. The test stream's titles and end change nothing elsewhere.
//
// Threads: everything here runs on the GUI thread except the worker, which only
// opens and frees streams and posts its outcome back stamped with its test number; an
// outcome of a test that is no longer the current one is dropped (and its stream freed).
class StreamTester : public QObject {
    Q_OBJECT
public:
    explicit StreamTester(QObject *parent = nullptr);
    ~StreamTester() override;

    // Starts a test of the address; false (nothing started) while a worker still runs.
    bool SenderTesten(const QString &url);
    // Stops the test stream (it is not freed).
    void stopTest();
    // The dialog is gone: the current test ends and its stream is freed, now or as soon
    // as its opening returns.
    void abandon();
    // Waits for the worker; before the engine is freed at shutdown.
    void shutdown();

    audio::HSTREAM testStream() const { return m_stream; }
    bool workerRunning() const { return m_running.load(); }
    void setStartPercent(int percent) { m_startPercent = percent; }

signals:
    void connecting(); // "verbinde..."
    void failed(); // the stream could not be opened
    void buffering(int percent);
    // Playing; the server's name and bit rate where it announced them.
    void found(const QString &name, const QString &bitrate);
    // The test stream that played is over: stopped, or ended by its server.
    void ended();

private:
    void worker(QString url, quint64 test, audio::HSTREAM previous);
    void opened(quint64 test, audio::HSTREAM stream);
    void tmrZarAridu_Timer();
    // While the test stream plays: tells ended() once it has stopped.
    void watchPlaying();

    QTimer m_tmrZarAridu;
    QTimer m_playWatch;
    std::thread m_thread; // GUI thread only
    std::atomic<bool> m_running { false };
    std::atomic<quint64> m_test { 0 }; // the current test's number
    audio::HSTREAM m_stream = 0; // GUI thread: the test stream
    int m_startPercent = 75;
};
