#pragma once

#include <QString>

class QSqlDatabase;

namespace DatabaseSchema {

// Creates the three tables of a station database on an open, empty connection.
// Used by the catalogue builder and by tests that make small fixture files.
bool create(QSqlDatabase &db, QString *error = nullptr);
// Adds the table of planned recordings ("aufnahmeplan") where it is missing. The
// catalogue builder writes it into new lists; older lists get it at the program's start.
bool createPlanTable(QSqlDatabase &db, QString *error = nullptr);

// What a file holds, checked before the program relies on it.
enum class FileState {
    Ok,
    Missing, // no such file (or a folder)
    Locked, // another program holds the file locked: it may be free later
    Unreadable, // cannot be read now for a cause that is no damage (disk error,
                // permissions, a crash's journal on a medium that cannot be written)
    NotADatabase, // damaged, truncated, or not an SQLite file
    WrongSchema, // an SQLite file without the tables and fields of a station database
};

// How long checkFile waits for another program's lock by default: at start the list
// is worth a short wait, not a frozen window.
inline constexpr int kCheckBusyTimeoutMs = 1500;

// Opens the file for reading and writing (never creating it), so that what a crash left
// half-written is rolled back first, then checks every page and the tables. Only a file
// that fails this after the roll-back is damaged.
FileState checkFile(
        const QString &path, QString *detail = nullptr, int busyTimeoutMs = kCheckBusyTimeoutMs);

} // namespace DatabaseSchema
