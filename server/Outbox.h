#pragma once

#include "FaultReport.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// The service's own SQLite database "outbox.sqlite" in the root: accepted notepad
// mails (waiting, sent or failed) and received fault reports. Every call opens its
// own connection and closes it before returning, so any thread may call; calls are
// serialised by m_mutex, which is held only around the database work.
class Outbox {
public:
    static constexpr int kMaxAttempts = 5;

    explicit Outbox(QString path);

    // Creates the file and its tables when missing.
    bool open(QString *error);

    // The new row's id, or nothing when the row could not be stored.
    std::optional<qint64> addNotepad(const QString &address, const QString &notes);
    std::optional<qint64> addFaultReport(const FaultReport &report);

    struct PendingMail {
        qint64 id = 0;
        QString address;
        QString notes;
        int attempts = 0;
    };
    // Mails waiting to be sent whose next attempt is due at `now`.
    QList<PendingMail> dueMails(const QDateTime &now);
    bool markSent(qint64 id, const QDateTime &now);
    // Counts the attempt; after kMaxAttempts the mail is given up ("fehlgeschlagen"),
    // otherwise it waits five minutes per failed attempt.
    bool markFailed(qint64 id, int attemptsBefore, const QString &error, const QDateTime &now);

    const QString &path() const { return m_path; }

private:
    template<typename Fn> bool withDatabase(Fn fn);

    const QString m_path;
    std::mutex m_mutex; // serialises the database work
    int m_connections = 0; // guarded by m_mutex; names each connection
};
