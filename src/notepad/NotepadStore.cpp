/*
 * Keeps the notepad's unsaved changes and writes them to the station database in one call. New
 * lines are held under keys counted down from m_nextKey, and deletions are collected as positive
 * rowids. read merges the table with these changes, while note and remove add to them. While
 * anything stays unsaved, a timer retries the write. A JSON pending file carries held lines over
 * to the next start.
 */
#include "NotepadStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcNotepadStore, "kestrune.notepad")

NotepadStore::NotepadStore(StationDatabase &db, QObject *parent)
    : QObject(parent)
    , m_db(db)
{
    m_retry.setInterval(kRetryMs);
    // Only setRetrying starts or stops the timer.
    connect(&m_retry, &QTimer::timeout, this, &NotepadStore::flush);
}

NotepadStore::Contents NotepadStore::read()
{
    Contents contents;
    // When the table cannot be read, ok stays false, but held lines are still returned.
    if (const auto rows = m_db.readNotepadRows()) {
        contents.ok = true;
        for (const StationDatabase::NotepadRow &row : *rows) {
            if (!m_deleted.contains(row.rowid))
                contents.entries.append({ row.rowid, row.titel });
        }
    }
    // Held lines come last, matching the order in which write stores them.
    contents.entries.append(m_held);
    return contents;
}

NotepadStore::Entry NotepadStore::note(const QString &line)
{
    // Behind lines still held, so that the table keeps the order of noting.
    const Entry held { m_nextKey--, line };
    m_held.append(held);
    const QHash<qint64, qint64> rows = write().value_or(QHash<qint64, qint64>());
    // On failure the held key comes back. Example: a line held as -3 and stored as rowid 57
    // returns 57.
    return { rows.value(held.key, held.key), line };
}

void NotepadStore::remove(const QList<qint64> &keys)
{
    for (const qint64 key : keys) {
        // A rowid waits in m_deleted for the next write; a held line is simply dropped.
        if (key > 0)
            m_deleted.insert(key);
        else
            m_held.removeIf([key](const Entry &e) { return e.key == key; });
    }
    // When removing a held line leaves nothing unsaved, the timer stops and unsavedChanged is
    // sent.
    if (!hasUnsaved())
        setRetrying();
}

bool NotepadStore::flush()
{
    return write().has_value();
}

std::optional<QHash<qint64, qint64>> NotepadStore::write()
{
    // Nothing to write counts as success with an empty map.
    if (!hasUnsaved()) {
        setRetrying();
        return QHash<qint64, qint64>();
    }
    QStringList lines;
    for (const Entry &e : std::as_const(m_held))
        lines << e.line;
    const auto rows =
            m_db.changeNotepad(QList<qint64>(m_deleted.cbegin(), m_deleted.cend()), lines);
    // A row count that differs from the held lines is a failure, and everything stays held for the
    // retry.
    if (!rows || rows->size() != m_held.size()) {
        setRetrying();
        return std::nullopt;
    }
    QHash<qint64, qint64> rowOfKey;
    // The i-th returned row belongs to the i-th held line.
    for (int i = 0; i < m_held.size(); ++i)
        rowOfKey.insert(m_held.at(i).key, rows->at(i));
    m_held.clear();
    m_deleted.clear();
    // Every line it held is in the table now.
    if (!m_pendingFile.isEmpty())
        QFile::remove(m_pendingFile);
    setRetrying();
    if (!rowOfKey.isEmpty())
        emit stored(rowOfKey);
    return rowOfKey;
}

void NotepadStore::setPendingFile(const QString &path)
{
    m_pendingFile = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // At most 4 MiB is read.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(4 * 1024 * 1024));
    file.close();
    // Written by temp and rename: a file is whole or absent; anything else is not ours.
    if (!doc.isArray()) {
        qCWarning(lcNotepadStore) << "pending notepad file unreadable, left alone:" << path;
        m_pendingFile.clear();
        return;
    }
    // A run that ended between storing the lines and removing the file left lines the
    // table has already: each line carries the second it was noted, so a line of the
    // same text is the same note.
    QSet<QString> stored;
    // If the table cannot be read, nothing counts as stored, so every line is held.
    if (const auto rows = m_db.readNotepadRows()) {
        for (const StationDatabase::NotepadRow &row : *rows)
            stored.insert(row.titel);
    }
    for (const QJsonValue &value : doc.array()) {
        const QString line = value.toString();
        if (!line.isEmpty() && !stored.contains(line))
            m_held.append({ m_nextKey--, line });
    }
    // With nothing to add the file goes at once; otherwise the write is tried now, and on failure
    // the timer retries.
    if (m_held.isEmpty())
        QFile::remove(path);
    else
        write();
}

bool NotepadStore::keepPending()
{
    // With nothing held the file is left as it is.
    if (m_held.isEmpty())
        return true;
    if (m_pendingFile.isEmpty())
        return false;
    QJsonArray lines;
    for (const Entry &e : std::as_const(m_held))
        lines.append(e.line);
    // The old file stays until commit replaces it.
    QSaveFile file(m_pendingFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(lines).toJson()) < 0
            || !file.commit()) {
        qCWarning(lcNotepadStore) << "pending notepad lines not kept:" << file.errorString();
        return false;
    }
    return true;
}

QStringList NotepadStore::unsavedLines() const
{
    QStringList lines;
    for (const Entry &e : m_held)
        lines << e.line;
    return lines;
}

void NotepadStore::setRetrying()
{
    const bool unsaved = hasUnsaved();
    // Acts only on a change of state, so unsavedChanged is sent once for each change.
    if (unsaved == m_retry.isActive())
        return;
    if (unsaved)
        m_retry.start();
    else
        m_retry.stop();
    emit unsavedChanged(unsaved);
}
