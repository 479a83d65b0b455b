#pragma once

// Without a session bus the program runs without the desktop's services (media controls,
// notifications) and must not start a bus of its own: left alone, libdbus would
// "autolaunch" one (dbus-launch, a bus daemon, then a notification server activated on
// it), and those outlive the program. A bus named in the environment, or listening at
// $XDG_RUNTIME_DIR/bus, is used as ever.
namespace SessionBusStart {

// Before the QApplication is built (Qt may use the session bus while it starts): with
// no bus to be found, the session bus is switched off for this process.
void beforeApplication();

// After the QApplication is built: the switched-off session connection is made now and
// kept by Qt (and libdbus keeps the address it read for every later connection), then
// the environment is handed back as it was, for the programs the player starts.
void afterApplication();

} // namespace SessionBusStart
