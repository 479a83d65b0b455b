#pragma once

#include "FaultReport.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// The service's own SQLite database "outbox.sqlite" in the root: notepad mails and
// confirmation mails (waiting, sent or failed), the confirmed addresses, and received
// fault reports. Every call opens its own connection and closes it before returning,
// so any thread may call; calls are serialised by m_mutex. A file removed while the
// service runs is made anew with its tables at the next call.
class Outbox {
public:
    static constexpr int kMaxAttempts = 5;
    // Notes that wait for their address to be confirmed, per address.
    static constexpr int kMaxUnconfirmedPerAddress = 5;

    // maxBytes bounds the database file (SQLite's page limit); a full outbox refuses
    // new rows with Result::Full.
    Outbox(QString path, qint64 maxBytes = 64 * 1024 * 1024);

    // Creates the file and its tables when missing.
    bool open(QString *error);

    enum class Result { Queued, NeedsConfirmation, Full, Failed };
    // A notepad for an address. A confirmed address queues the mail; any other keeps
    // the notes (bounded per address) until the address is confirmed and, when no
    // confirmation is under way, queues a confirmation mail whose link is
    // linkBase + a new token.
    Result addNotepad(const QString &address, const QString &notes, const QString &linkBase);
    // Confirms the address of the token (valid 24 h); its waiting notes are queued.
    bool confirm(const QString &token);
    Result addFaultReport(const FaultReport &report);
    // Reports received at or after `since` (station number and stream address only),
    // oldest first: the station check looks at them first.
    QList<FaultReport> faultReportsSince(const QDateTime &since);

    enum class Kind { Notepad, Confirmation };
    struct PendingMail {
        qint64 id = 0;
        Kind kind = Kind::Notepad;
        QString address;
        QString text; // the notes, or the confirmation link
        int attempts = 0;
    };
    // At most `limit` mails waiting to be sent whose next attempt is due at `now`.
    QList<PendingMail> dueMails(const QDateTime &now, int limit = 20);
    bool markSent(qint64 id, const QDateTime &now);
    // Counts the attempt; a permanent refusal or the last of kMaxAttempts gives the
    // mail up ("fehlgeschlagen"), otherwise it waits five minutes per failed attempt.
    // True when given up.
    bool markFailed(qint64 id, int attemptsBefore, bool permanent, const QString &error,
            const QDateTime &now);

    // Deletes notes and confirmations left unconfirmed for 24 h, and sent or given-up
    // mails, confirmed addresses unused and fault reports older than `keepDays`.
    int purge(const QDateTime &now, int keepDays);

    const QString &path() const { return m_path; }
    void setMaxBytes(qint64 maxBytes);

private:
    template<typename Fn> bool withDatabase(Fn fn);

    const QString m_path;
    std::mutex m_mutex; // serialises the database work
    int m_connections = 0; // guarded by m_mutex; names each connection
    qint64 m_maxBytes; // guarded by m_mutex
};
