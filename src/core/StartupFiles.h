#pragma once

#include "AppPaths.h"

// The start-up steps that prepare the user's files: the data and recordings folders,
// the check for the shipped catalogue, the working database copied from it when
// missing (an existing one is never replaced), and a check that the working file is
// a readable station database. Shows its own messages.
enum class StartupFilesResult {
    Ready, // go on
    EndProgram, // the shipped catalogue is missing: the program ends
    DatabaseBroken // the working file is unusable: start-up stops, the window stays
};

StartupFilesResult prepareStartupFiles(const AppPaths &paths);
