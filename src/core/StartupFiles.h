#pragma once

#include "AppPaths.h"

// The start-up steps that prepare the user's files: the data and recordings folders,
// the check for the shipped catalogue, the working database copied from it when
// missing (an existing one is never replaced), and a check that the working file is
// a readable station database. A damaged list is kept aside under a dated name and a
// new one is made from the catalogue; the user never has to move files. Shows its own
// messages, except for a lock, which the window waits out.
enum class StartupFilesResult {
    Ready, // go on
    EndProgram, // the shipped catalogue is missing: the program ends
    DatabaseLocked, // another program holds the list: try again (checkWorkingList)
    DatabaseBroken // the working file is unusable: start-up stops, the window stays
};

StartupFilesResult prepareStartupFiles(const AppPaths &paths);
// The working list's check alone, also to try again after a lock: Ready, DatabaseLocked
// or DatabaseBroken. busyTimeoutMs: how long to wait for another program's lock.
StartupFilesResult checkWorkingList(const AppPaths &paths, int busyTimeoutMs);
