/*
 * Wraps QFileInfo and QStandardPaths for the existence checks, the file chooser's start folder and
 * the two special folders the program asks for by number.
 */
#include "FileUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>

bool FileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool DirExists(const QString &path)
{
    return QFileInfo(path).isDir();
}

QString StartFolder(const QString &preferred)
{
    return DirExists(preferred) ? preferred : QDir::homePath();
}

QString GetSpecialFolder(int folder)
{
    switch (folder) {
    case kFolderDocuments:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case kFolderSystem: return QLibraryInfo::path(QLibraryInfo::LibrariesPath);
    // Any number other than 5 and 37 gives an empty string.
    default: return {};
    }
}
