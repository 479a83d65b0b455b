#include "StartupFiles.h"

#include "DatabaseSchema.h"
#include "FileUtil.h"
#include "MessageBox.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcStartup, "kestrune.startup")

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
    if (!FileExists(paths.DbPath)) {
        if (!QFile::copy(paths.DefaultDbPath, paths.DbPath))
            qCWarning(lcStartup) << "copying the shipped catalogue failed:" << paths.DbPath;
        else // the shipped file may be read-only; the user's copy must be writable
            QFile::setPermissions(paths.DbPath,
                    QFile::permissions(paths.DbPath) | QFileDevice::WriteOwner
                            | QFileDevice::ReadOwner);
    }

    QString detail;
    const DatabaseSchema::FileState state = DatabaseSchema::checkFile(paths.DbPath, &detail);
    if (state == DatabaseSchema::FileState::Ok)
        return StartupFilesResult::Ready;
    qCWarning(lcStartup) << "working database unusable:" << int(state) << detail;
    if (state == DatabaseSchema::FileState::Missing) {
        MsgBox(u"Die Senderdatenbank konnte nicht angelegt werden:\n"_s + paths.DbPath
                        + u"\n\nBitte prüfen Sie, ob der Ordner beschreibbar ist."_s,
                MessageBox::kCritical, u"Fehler!"_s);
    } else {
        MsgBox(u"Die Senderdatenbank ist beschädigt oder keine Kestrune-Senderliste und kann "
               "nicht gelesen werden:\n"_s
                        + paths.DbPath
                        + u"\n\nDie Datei wurde nicht verändert. Benennen Sie sie um oder "
                          "verschieben Sie sie; beim nächsten Start legt Kestrune eine neue "
                          "Senderliste an (eigene Sender, Favoriten und Merkzettel fehlen dann)."_s,
                MessageBox::kCritical, u"Fehler!"_s);
    }
    return StartupFilesResult::DatabaseBroken;
}
