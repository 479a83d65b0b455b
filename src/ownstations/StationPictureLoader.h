#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <list>
#include <memory>
#include <thread>

// Fetches web pictures for the main window's detail panel on worker threads, so the
// window never waits for a picture server. The result arrives on the GUI thread as
// fetched(); the caller compares the token with the station it shows now.
class StationPictureLoader : public QObject {
    Q_OBJECT
public:
    explicit StationPictureLoader(QObject *parent = nullptr);
    // Ends the downloads still running and waits for their threads.
    ~StationPictureLoader() override;

    void fetch(const QString &url, quint64 token);

signals:
    // ok false: no picture came (the bytes are empty).
    void fetched(quint64 token, const QByteArray &bytes, bool ok);

private:
    struct Job {
        std::thread thread;
        std::atomic<bool> done { false };
    };
    void reapFinished(); // GUI thread

    std::atomic<bool> m_cancel { false };
    std::list<std::unique_ptr<Job>> m_jobs; // GUI thread only
};
