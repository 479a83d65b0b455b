/*
 * Derives every path of the run from the program, documents and system folders and the server base
 * address. The data folder, the list file and the recordings folder all sit under "Kestrune/" in
 * the documents folder.
 */
#include "AppPaths.h"

#include "FileUtil.h"

#include <QDir>

using namespace Qt::StringLiterals;

AppPaths AppPaths::compute(const QString &programFolder, const QString &documentsFolder,
        const QString &systemFolder, const QString &serverBaseUrl)
{
    AppPaths p;
    p.programFolder = programFolder;
    QString base = documentsFolder.isEmpty() ? QDir::homePath() : documentsFolder;
    // The slash is added only when missing, so "/home/u" and "/home/u/" both give
    // "/home/u/Kestrune/".
    if (!base.endsWith(u'/'))
        base += u'/';
    p.DataFolder = base + u"Kestrune/"_s;
    p.SystemFolder = systemFolder;
    p.DbPath = p.DataFolder + u"list.ksl"_s;
    p.DefaultDbPath = findDefaultDb(programFolder);
    p.ListUpdateUrl = serverBaseUrl + u"/listupdate.txt"_s;
    p.VersionUrl = serverBaseUrl + u"/version.txt"_s;
    p.RecordFolder = p.DataFolder + u"Aufnahmen/"_s;
    return p;
}

QString findProgramFile(const QString &programFolder, const QString &fileName)
{
    const QString beside = programFolder + u'/' + fileName;
    if (FileExists(beside))
        return beside;
    const QString installed = QDir::cleanPath(programFolder + u"/../share/kestrune/"_s + fileName);
    if (FileExists(installed))
        return installed;
    return beside;
}

QString findDefaultDb(const QString &programFolder)
{
    return findProgramFile(programFolder, u"listdefault.ksl"_s);
}
