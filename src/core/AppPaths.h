#pragma once

#include <QString>

// Paths fixed at start-up and kept for the whole run. Folders end with "/".
struct AppPaths {
    QString programFolder; // folder of the executable, no trailing "/"
    QString DataFolder;
    QString SystemFolder;
    QString DbPath;
    QString DefaultDbPath;
    QString ListUpdateUrl;
    QString VersionUrl;
    QString RecordFolder;

    // documentsFolder empty: the data folder falls back to the home folder.
    static AppPaths compute(const QString &programFolder, const QString &documentsFolder,
            const QString &systemFolder, const QString &serverBaseUrl);
};

// A file the program ships (the catalogue, the fallback picture): beside the
// executable (build tree), else in the installed data folder. When neither exists the
// path beside the executable is returned, so that a message names where it was
// expected.
QString findProgramFile(const QString &programFolder, const QString &fileName);
QString findDefaultDb(const QString &programFolder);
