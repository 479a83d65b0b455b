#pragma once

#include <QIcon>

// The program's icon (the scalable one of the resources): the tray shows it, and set on
// the application it is every window's icon, so that task bars and window switchers
// show it also when the program runs from the build tree, without an installed
// desktop entry.
QIcon programIcon();

// Sets the icon on the application, before its first window is shown. GUI thread.
void applyProgramIcon();
