#pragma once

#include "StationDatabase.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>

// The notepad's lasting copy: the table `merkzettel`, and what could not be written to
// it yet. A note or a deletion that the database refuses (another program holds it
// locked, the file is read-only) is held here and written again every few seconds, so
// no note is lost and no stored line is dropped that the user did not delete: nothing
// ever rewrites the table from a list that may be incomplete.
//
// Entries are known by a key: a row id of the table (> 0), or a held line's own
// number (< 0) until it is written. GUI thread; lives for the whole run.
class NotepadStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 2000;

    struct Entry {
        qint64 key = 0;
        QString line;
    };
    explicit NotepadStore(StationDatabase &db, QObject *parent = nullptr);

    // The table's lines less the deletions not yet written, then the held lines.
    // ok false: the table could not be read; entries are then the held lines only.
    struct Contents {
        bool ok = false;
        QList<Entry> entries;
    };
    Contents read();
    // Notes a line: written at once when the database lets it, else held.
    Entry note(const QString &line);
    // The user deleted these entries.
    void remove(const QList<qint64> &keys);
    // Writes what is held, in one transaction; true when nothing is held any more.
    bool flush();

    // Where new lines wait when the program ends before the table takes them. Lines
    // found there (a run that ended so) are held again, less those the table has
    // already, and written as soon as it lets us; the file goes once they are stored.
    void setPendingFile(const QString &path);
    // Program end with lines still held: they go into the pending file. True when
    // nothing new is lost (nothing was held, or the file was written).
    bool keepPending();

    bool hasUnsaved() const { return !m_held.isEmpty() || !m_deleted.isEmpty(); }
    bool hasHeldLines() const { return !m_held.isEmpty(); }
    bool hasDeletions() const { return !m_deleted.isEmpty(); }
    // The held lines, in noting order (for the message at program end).
    QStringList unsavedLines() const;
    // Why the last write failed, for a message box.
    QString failureText() const { return m_db.failureText(); }

signals:
    // Held lines were written: their keys are row ids from now on.
    void stored(const QHash<qint64, qint64> &rowOfKey);
    // Something is held (true) or everything is written (false).
    void unsavedChanged(bool unsaved);

private:
    // flush, with the row ids the held lines got; nullopt when the write failed.
    std::optional<QHash<qint64, qint64>> write();
    void setRetrying();

    StationDatabase &m_db;
    QList<Entry> m_held; // lines not written yet, in noting order
    QSet<qint64> m_deleted; // rows the user deleted that are still in the table
    qint64 m_nextKey = -1;
    QTimer m_retry;
    QString m_pendingFile; // empty: lines are only held while the program runs
};
