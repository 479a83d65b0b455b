#include "StartupFiles.h"

#include "DatabaseSchema.h"
#include "FileUtil.h"
#include "ListFiles.h"
#include "MessageBox.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcStartup, "kestrune.startup")

namespace {

// The shipped catalogue becomes the user's list. QFile::copy writes under a temporary
// name and renames, so a cut-off copy never stands as the list.
bool copyShippedList(const AppPaths &paths)
{
    // A journal whose list is gone would be rolled into the new copy.
    if (const int moved = ListFiles::moveOrphanedCompanions(paths.DbPath))
        qCWarning(lcStartup) << "moved" << moved << "journal files without their list aside";
    if (!QFile::copy(paths.DefaultDbPath, paths.DbPath)) {
        qCWarning(lcStartup) << "copying the shipped catalogue failed:" << paths.DbPath;
        return false;
    }
    // The shipped file may be read-only; the user's copy must be writable.
    QFile::setPermissions(paths.DbPath,
            QFile::permissions(paths.DbPath) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return true;
}

void reportMissing(const AppPaths &paths)
{
    MsgBox(u"Die Senderdatenbank konnte nicht angelegt werden:\n"_s + paths.DbPath
                    + u"\n\nBitte prüfen Sie, ob der Ordner beschreibbar ist."_s,
            MessageBox::kCritical, u"Fehler!"_s);
}

} // namespace

StartupFilesResult checkWorkingList(const AppPaths &paths, int busyTimeoutMs)
{
    QString detail;
    const DatabaseSchema::FileState state =
            DatabaseSchema::checkFile(paths.DbPath, &detail, busyTimeoutMs);
    using DatabaseSchema::FileState;
    switch (state) {
    case FileState::Ok: return StartupFilesResult::Ready;
    case FileState::Locked:
        qCInfo(lcStartup) << "working database locked by another program:" << detail;
        return StartupFilesResult::DatabaseLocked;
    case FileState::Missing: reportMissing(paths); return StartupFilesResult::DatabaseBroken;
    case FileState::Unreadable:
        qCWarning(lcStartup) << "working database unreadable:" << detail;
        MsgBox(u"Die Senderliste kann zurzeit nicht gelesen werden:\n"_s + paths.DbPath
                        + u"\n\nKestrune hat die Datei nicht verändert. Prüfen Sie, ob sie "
                          "lesbar und ihr Ordner beschreibbar ist, und starten Sie Kestrune "
                          "dann neu."_s,
                MessageBox::kCritical, u"Fehler!"_s, detail);
        return StartupFilesResult::DatabaseBroken;
    case FileState::NotADatabase:
    case FileState::WrongSchema: break;
    }

    qCWarning(lcStartup) << "working database damaged:" << int(state) << detail;
    const QString aside = ListFiles::keepAside(paths.DbPath);
    if (aside.isEmpty()) {
        MsgBox(u"Die Senderliste ist beschädigt oder keine Kestrune-Senderliste:\n"_s + paths.DbPath
                        + u"\n\nSie konnte nicht beiseitegelegt werden, daher bleibt die "
                          "Senderliste leer. Kestrune hat die Datei nicht verändert."_s,
                MessageBox::kCritical, u"Fehler!"_s, detail);
        return StartupFilesResult::DatabaseBroken;
    }
    if (!copyShippedList(paths)) {
        reportMissing(paths);
        return StartupFilesResult::DatabaseBroken;
    }
    MsgBox(u"Die Senderliste war beschädigt oder keine Kestrune-Senderliste und konnte nicht "
           "gelesen werden. Kestrune hat eine neue Senderliste angelegt; eigene Sender, "
           "Favoriten, Festsender und Merkzettel der alten Liste fehlen darin.\n\n"
           "Die alte Datei wurde nicht gelöscht, sondern unverändert beiseitegelegt:\n"_s
                    + aside
                    + u"\n\nVon dort lässt sie sich wiederherstellen oder retten (etwa mit "
                      "„.recover“ von sqlite3)."_s,
            MessageBox::kExclamation, u"Hinweis"_s);
    // The new copy is the shipped file: never judged again, or a broken installation
    // would put one copy after another aside.
    if (DatabaseSchema::checkFile(paths.DbPath, &detail, busyTimeoutMs) == FileState::Ok)
        return StartupFilesResult::Ready;
    MsgBox(u"Die neue Senderliste kann nicht gelesen werden:\n"_s + paths.DbPath
                    + u"\n\nBitte installieren Sie Kestrune neu."_s,
            MessageBox::kCritical, u"Fehler!"_s, detail);
    return StartupFilesResult::DatabaseBroken;
}

StartupFilesResult prepareStartupFiles(const AppPaths &paths)
{
    // A folder that cannot be created is not reported here: the first database
    // operation then fails and says so.
    if (!DirExists(paths.DataFolder))
        QDir().mkpath(paths.DataFolder);
    if (!DirExists(paths.RecordFolder))
        QDir().mkpath(paths.RecordFolder);

    // Checked even when the working file exists: a broken installation shows at once.
    if (!FileExists(paths.DefaultDbPath)) {
        MsgBox(u"Datei 'listdefault.ksl' fehlt! Bitte installieren Sie Kestrune neu."_s,
                MessageBox::kCritical, u"Fehler!"_s);
        return StartupFilesResult::EndProgram;
    }
    if (!FileExists(paths.DbPath))
        copyShippedList(paths);
    return checkWorkingList(paths, DatabaseSchema::kCheckBusyTimeoutMs);
}
