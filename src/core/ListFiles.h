#pragma once

#include <QDateTime>
#include <QString>

// The station list's file travels with SQLite's companions ("-journal", and "-wal" and
// "-shm" where another tool switched the file to WAL): a journal left beside a list
// belongs to that list alone. A companion beside another file of the same name would be
// rolled into it, so the files are only ever moved together.
namespace ListFiles {

// Moves a list that cannot be used out of the way, together with its companions, under
// a dated name beside it ("list-beschaedigt-20261214-183012.ksl" with the same
// suffixes), so that nothing of it is lost and the pair can be restored as it was.
// Returns the new path of the list, empty when it could not be moved (then nothing
// was moved).
QString keepAside(const QString &dbPath, const QDateTime &when = QDateTime::currentDateTime());

// Companions without their list (the list was moved or deleted by hand) are moved out of
// the way, so that a new list of that name never takes them for its own. Returns the
// number moved.
int moveOrphanedCompanions(
        const QString &dbPath, const QDateTime &when = QDateTime::currentDateTime());

// The suffixes SQLite adds to a database's name for its companion files.
inline constexpr const char *kCompanionSuffixes[] = { "-journal", "-wal", "-shm" };

} // namespace ListFiles
