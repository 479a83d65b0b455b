#include "SessionBusStart.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusError>
#include <QLoggingCategory>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSessionBus, "kestrune.sessionbus", QtWarningMsg)

namespace {

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";

// Start-up only, GUI thread: the variable was set by beforeApplication.
bool g_switchedOff = false;

// libdbus's own test, to the letter: a socket of ours, not a link to one. Anything else
// there it passes over, and autolaunches.
bool busSocketExists()
{
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty())
        return false;
    const QByteArray path = runtimeDir + "/bus";
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && st.st_uid == ::getuid()
            && S_ISSOCK(st.st_mode);
}

} // namespace

namespace SessionBusStart {

void beforeApplication()
{
    if (qEnvironmentVariableIsSet(kAddressVariable) || busSocketExists())
        return;
    // An address libdbus cannot connect to, instead of none, which it would autolaunch.
    qputenv(kAddressVariable, "disabled:");
    g_switchedOff = true;
}

void afterApplication()
{
    if (!g_switchedOff)
        return;
    g_switchedOff = false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    qCInfo(lcSessionBus) << "no session bus, none started:" << bus.lastError().message();
    qunsetenv(kAddressVariable);
}

} // namespace SessionBusStart
