#include "DbConnection.h"

#include "GermanText.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QVariant>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {
QAtomicInteger<quint64> s_connectionCounter;
}

DbConnection::DbConnection(const QString &path, Mode mode, int busyTimeoutMs)
    : m_name(u"kestrune-db-"_s + QString::number(s_connectionCounter.fetchAndAddRelaxed(1)))
{
    m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
    if (!m_db.isValid()) {
        m_error = u"SQLite driver missing"_s;
        return;
    }
    if (!QFileInfo(path).isFile()) {
        m_error = u"no such file: "_s + path;
        return;
    }
    // A file URI with an explicit mode: "rw" opens an existing file only, where the
    // driver's default would create an empty database in place of a missing one. A file
    // the process may not write is opened read-only by SQLite all the same.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(u"mode=rw"_s);
    m_db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    // Another program holding the file locked makes every operation wait at most this
    // long on the GUI thread; the caller then learns it was the lock (Failure::Busy).
    m_db.setConnectOptions(
            u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT="_s + QString::number(busyTimeoutMs));
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        m_errorCode = m_db.lastError().nativeErrorCode().toInt();
        return;
    }
    const QVariant handle = m_db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        m_error = u"no SQLite handle"_s;
        m_db.close();
        return;
    }
    sqlite3 *raw = *static_cast<sqlite3 *const *>(handle.constData());
    if (!raw || !GermanText::registerWith(raw)) {
        m_error = u"cannot register text functions"_s;
        m_db.close();
        return;
    }
    // Per connection, before any statement touches the file.
    const char *setup =
            mode == Mode::OpenForReading ? "PRAGMA query_only = 1" : "PRAGMA synchronous = FULL";
    if (sqlite3_exec(raw, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(raw));
        m_errorCode = sqlite3_extended_errcode(raw);
        m_db.close();
        return;
    }
    m_handle = raw;
    m_open = true;
}

bool DbConnection::readOnly() const
{
    // A file the process may not write is opened read-only by SQLite without a word.
    return m_handle && sqlite3_db_readonly(m_handle, "main") == 1;
}

DbConnection::~DbConnection()
{
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}
