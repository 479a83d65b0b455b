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
    NotADatabase, // unreadable, truncated, or not an SQLite file
    WrongSchema, // an SQLite file without the tables and fields of a station database
};

FileState checkFile(const QString &path, QString *detail = nullptr);

} // namespace DatabaseSchema
