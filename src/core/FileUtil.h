#pragma once

#include <QString>

// Small file and folder helpers used at start-up and by the network parts.

// True when the path names an existing file (not a folder).
bool FileExists(const QString &path);
// True when the path names an existing folder.
bool DirExists(const QString &path);
// The folder a file chooser opens in: the preferred one when it exists, else the home
// folder (a chooser started in a missing folder shows a name that leads nowhere).
QString StartFolder(const QString &preferred);

// The shell's special folders by their classic numbers: 5 the user's documents
// folder, 37 the folder of the system's libraries. Empty when it cannot be resolved.
QString GetSpecialFolder(int folder);

constexpr int kFolderDocuments = 5;
constexpr int kFolderSystem = 37;
