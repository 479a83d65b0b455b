#include "FileUtil.h"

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

QString GetSpecialFolder(int folder)
{
    switch (folder) {
    case kFolderDocuments:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case kFolderSystem: return QLibraryInfo::path(QLibraryInfo::LibrariesPath);
    default: return {};
    }
}
