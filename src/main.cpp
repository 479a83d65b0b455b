// Composition root: builds the settings store and the main window and runs the program.
#include "DesktopIntegration.h"
#include "FileUtil.h"
#include "InstanceChannel.h"
#include "MessageBox.h"
#include "ProcessExit.h"
#include "ProgramIcon.h"
#include "ProgramVersion.h"
#include "QtGermanTexts.h"
#include "ServerAddress.h"
#include "SessionBusStart.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "Theme.h"
#include "UserSettings.h"
#include "frmZarAridu.h"

#include <QApplication>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

int run(int argc, char **argv)
{
    // Qt's own event dispatcher instead of GLib's: while a stream plays, the level meter
    // wakes the GUI thread 25 times a second, and each GLib wake-up costs several times as
    // much. Nothing of ours runs a GLib main loop on this thread.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Under X11 the window's changes travel over the socket instead of shared memory: they
    // are small (the clock, the meter bars), and after each shared-memory flush the GUI
    // thread waits for the X server's answer, a second wake-up per frame.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    SessionBusStart::beforeApplication();
    QApplication app(argc, argv);
    SessionBusStart::afterApplication();
    applyProgramIcon();
    QApplication::setApplicationName(u"Kestrune"_s);
    QApplication::setOrganizationName(u"Kestrune"_s);
    QApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion::kText));
    // The name of the desktop entry: the desktop matches windows, notifications and
    // media controls to the launcher by it.
    QApplication::setDesktopFileName(u"kestrune"_s);
    installQtGermanTexts(app);

    applyTheme(app);

    SingleInstance instance;
    if (!instance.tryAcquire()) {
        MsgBox(u"Kestrune ist bereits geöffnet."_s, MessageBox::kInformation, u"Hinweis"_s);
        // A click on the launcher then brings the running player forward.
        InstanceChannel::askToRaise();
        return 0;
    }
    InstanceChannel channel;
    channel.listen();

    QSettings store(u"Kestrune"_s, u"Kestrune"_s);
    UserSettings settings(store);

    StartupEnvironment env;
    env.programFolder = QApplication::applicationDirPath();
    env.documentsFolder = GetSpecialFolder(kFolderDocuments);
    env.systemFolder = GetSpecialFolder(kFolderSystem);
    env.serverBaseUrl = ServerAddress::baseUrl(store);
    env.sessionBus = true;

    frmZarAridu window(settings);
    if (!window.Form_Load(env))
        return 1;
    QObject::connect(&channel, &InstanceChannel::raiseRequested, window.desktop(),
            &DesktopIntegration::bringToFront);
    QObject::connect(
            &window, &frmZarAridu::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    TerminationSignals termination;
    QObject::connect(
            &termination, &TerminationSignals::terminationRequested, &window, &QWidget::close);
    window.show();
    // A window manager gives a new window the keys; without one (a bare X session) the
    // keyboard would reach no control until the window was clicked.
    window.activateWindow();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // Everything of the program is closed and written when run() returns (the settings,
    // the engine freed); the process then ends without static destructors, as Qt's
    // connection to the sound server cannot be torn down safely by them (ProcessExit.h).
    audio::ExitProcess(run(argc, argv));
}
