#pragma once

#include <QSqlDatabase>
#include <QString>

struct sqlite3;

// One short-lived connection to a station database file: opened for exactly one
// operation and closed when the object goes out of scope. Every operation opens the
// file anew, so nothing holds it between operations. GUI thread (or any one thread:
// a connection never crosses threads).
//
// Neither mode ever creates a file: a missing file fails to open. Both open the file
// for reading and writing where the system lets us, so that SQLite can roll back what a
// crash or a power cut left half-written (a hot journal) on the first read; a
// read-only connection could not, and every read would fail until one could. Read mode
// then refuses every change (query_only).
//
// Durability of writes: the list keeps SQLite's rollback journal (journal mode DELETE,
// as the catalogue builder leaves it) and every write connection syncs FULL, so a
// commit cut off at any moment leaves either the whole old or the whole new state.
class DbConnection {
public:
    enum class Mode { OpenForReading, OpenForWriting };
    // How long one operation waits for a lock another program holds on the file.
    static constexpr int kBusyTimeoutMs = 100;

    DbConnection(const QString &path, Mode mode, int busyTimeoutMs = kBusyTimeoutMs);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    bool isOpen() const { return m_open; }
    QSqlDatabase &db() { return m_db; }
    // The SQLite connection under the Qt one, for the hot list reads.
    sqlite3 *handle() const { return m_handle; }
    QString errorText() const { return m_error; }
    // SQLite's result code of a failed open (0 when none is known).
    int errorCode() const { return m_errorCode; }
    // Opened for writing, but the file can only be read (permissions, read-only mount).
    bool readOnly() const;

private:
    QString m_name;
    QSqlDatabase m_db;
    sqlite3 *m_handle = nullptr;
    bool m_open = false;
    QString m_error;
    int m_errorCode = 0;
};
