#pragma once

#include "HttpFetch.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>

class StationDatabase;

// The station-list update: downloads the vendor's station-list file and, when its
// revision differs from the stored one, rewrites every catalogue row it names and
// stores the new revision, all in one transaction. By hand (the list update button)
// or once after start-up when the list has never been updated (revision "0").
//
// GUI thread. The window keeps painting during the download and while rows are
// written; user input waits until the update is over.
class ListUpdater {
public:
    // What the update shows besides its message boxes: the status window and the list.
    struct Hooks {
        std::function<void(const QString &text)> showStatus; // shown, stays open
        std::function<void(const QString &text)> finishStatus; // shown, closes itself later
        std::function<void()> unloadStatus;
        std::function<void()> refillList;
    };

    ListUpdater(StationDatabase &db, QString listUpdateUrl, Hooks hooks);

    // False only when the HTTP library cannot speak HTTPS (after its message).
    bool ListUpdateCheck();
    // False when the library is missing, the file cannot be downloaded, read or
    // written; true when the list was applied or there was nothing new.
    bool ListUpdate();

    void setLimits(const HttpFetch::Limits &limits) { m_limits = limits; }
    // How often the progress text is shown and the window repainted while rows are
    // written (0: after every line).
    void setProgressInterval(int ms) { m_progressIntervalMs = ms; }

private:
    bool libraryPresent();
    void showProgress(int line, int total, bool force);

    StationDatabase &m_db;
    QString m_url;
    Hooks m_hooks;
    HttpFetch::Limits m_limits { 10000, 60000, 8 * 1024 * 1024 };
    int m_progressIntervalMs = 40;
    QElapsedTimer m_sinceProgress;
};
