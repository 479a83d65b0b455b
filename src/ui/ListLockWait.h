#pragma once

#include "StartupFiles.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QWidget;

// Another program holds the station list locked at start (a backup, a database tool):
// the window opens without the list, says why, and checks again every few seconds.
// Once the lock goes the list is loaded and start-up goes on where it stopped, so a
// session never stays empty for a lock.
class ListLockWait : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QWidget *window;
        QLabel *song;
    };
    static constexpr int kRetryMs = 2000;
    static const QString kLockedText; // the status window's message

    // check: the list checked again without waiting (Ready, DatabaseLocked or
    // DatabaseBroken, which showed its own message); loaded: start-up goes on.
    ListLockWait(const Controls &controls, std::function<StartupFilesResult()> check,
            std::function<void()> loaded, QObject *parent);

    bool waiting() const { return m_retry.isActive(); }

private:
    void retry();

    Controls m_c;
    std::function<StartupFilesResult()> m_check;
    std::function<void()> m_loaded;
    QTimer m_retry;
    QString m_songText; // the title line's own, while it says why the list waits
};
