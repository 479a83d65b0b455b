// The program's desktop start-up without a session bus, in a child process of its own
// (libdbus reads the bus address once per process): it must not start a bus, leave
// nothing running behind, and hand the programs it starts the environment it got.
// With a bus to be found (in the environment or at $XDG_RUNTIME_DIR/bus) it uses it.
#include "ProgramIcon.h"
#include "SessionBusStart.h"
#include "TrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char kChildVariable[] = "KESTRUNE_NOBUS_CHILD";
constexpr char kMarkerVariable[] = "KESTRUNE_NOBUS_MARKER";
const QString kAddress = u"DBUS_SESSION_BUS_ADDRESS"_s;

// The child: the program's start-up around the QApplication, then what the desktop
// start-up asks of the bus; it prints what it found, one "key=value" a line.
int childMain(int argc, char **argv)
{
    SessionBusStart::beforeApplication();
    QApplication app(argc, argv);
    SessionBusStart::afterApplication();
    applyProgramIcon();
    QTextStream out(stdout);
    TrayIcon::available();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    out << "connected=" << int(bus.isConnected()) << '\n';
    out << "error=" << bus.lastError().message() << '\n';
    // A connection of its own, made later, as the tray's menu makes one.
    const QDBusConnection later =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"later"_s);
    out << "laterConnected=" << int(later.isConnected()) << '\n';
    out << "laterError=" << later.lastError().message() << '\n';
    // A program we start (the browser): the environment as we got it.
    QProcess env;
    env.start(u"/usr/bin/env"_s, {});
    env.waitForFinished(10000);
    for (const QString &line : QString::fromLocal8Bit(env.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(kAddress + u'='))
            out << "childAddress=" << line.mid(kAddress.size() + 1) << '\n';
    }
    out << "icon=" << int(!QApplication::windowIcon().pixmap(64).isNull()) << '\n';
    out.flush();
    return 0;
}

struct ChildReport {
    QMap<QString, QString> values;
    QStringList leftOver; // processes that carry the child's marker after it ended
};

// Processes that inherited this marker from the child (a bus daemon it started).
QStringList processesWithMarker(const QByteArray &marker)
{
    QStringList found;
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        if (!pid.front().isDigit())
            continue;
        QFile environ(u"/proc/"_s + pid + u"/environ"_s);
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(marker)) {
            QFile cmd(u"/proc/"_s + pid + u"/cmdline"_s);
            cmd.open(QIODevice::ReadOnly);
            found << pid + u' ' + QString::fromLocal8Bit(cmd.readAll().replace('\0', ' '));
        }
    }
    return found;
}

// The test command's private bus: its socket's path.
QString ourBusSocket()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.startsWith(u"unix:path="_s) || address.contains(u','))
        return {};
    return address.mid(10);
}

ChildReport runChild(const QProcessEnvironment &environment)
{
    QProcessEnvironment env = environment;
    const QByteArray marker = QByteArray(kMarkerVariable) + '='
            + QByteArray::number(QRandomGenerator::global()->generate64());
    env.insert(QString::fromLatin1(kChildVariable), u"1"_s);
    env.insert(QString::fromLatin1(kMarkerVariable), QString::fromLatin1(marker.mid(marker.indexOf('=') + 1)));
    const QByteArray display = qgetenv("KESTRUNE_TEST_DISPLAY");
    if (!display.isEmpty()) {
        env.insert(u"DISPLAY"_s, QString::fromLocal8Bit(display));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    } else {
        // libdbus would autolaunch a bus for a display; one is named even without X.
        if (!env.contains(u"DISPLAY"_s))
            env.insert(u"DISPLAY"_s, u":97"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    ChildReport report;
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
    }
    for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        const qsizetype at = line.indexOf(u'=');
        if (at > 0)
            report.values.insert(line.left(at), line.mid(at + 1));
    }
    report.leftOver = processesWithMarker(marker);
    return report;
}

TEST(DesktopWithoutBus, NoBusIsStartedAndNothingStaysBehind)
{
    QTemporaryDir empty;
    // A symbolic link to a bus's socket is no bus to libdbus either.
    QTemporaryDir linked;
    ASSERT_TRUE(empty.isValid() && linked.isValid());
    const QString socket = ourBusSocket();
    if (!socket.isEmpty()) {
        ASSERT_TRUE(QFile::link(socket, linked.filePath(u"bus"_s)));
    }
    for (const QTemporaryDir *runtimeDir : { &empty, &linked }) {
        SCOPED_TRACE(runtimeDir == &empty ? "an empty runtime folder" : "a link to a socket");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(kAddress);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir->path());
        const ChildReport r = runChild(env);
        ASSERT_EQ(r.values.value(u"icon"_s), u"1"_s) << "the child ran to its end";
        EXPECT_EQ(r.values.value(u"connected"_s), u"0"_s);
        EXPECT_EQ(r.values.value(u"laterConnected"_s), u"0"_s);
        for (const QString &key : QStringList { u"error"_s, u"laterError"_s }) {
            const QString error = r.values.value(key);
            EXPECT_FALSE(error.contains(u"autolaunch"_s, Qt::CaseInsensitive)
                    || error.contains(u"dbus-launch"_s))
                    << "libdbus tried to start a bus: " << error.toStdString();
        }
        EXPECT_FALSE(r.values.contains(u"childAddress"_s))
                << "a program we start gets the environment as it was: "
                << r.values.value(u"childAddress"_s).toStdString();
        EXPECT_TRUE(r.leftOver.isEmpty()) << r.leftOver.join(u'\n').toStdString();
    }
}

TEST(DesktopWithoutBus, ABusThatIsThereIsUsedAndPassedOn)
{
    const QString socket = ourBusSocket();
    if (socket.isEmpty())
        GTEST_SKIP() << "needs a session bus (the test command starts a private one)";
    // The bus's socket itself at $XDG_RUNTIME_DIR/bus (a second name of it: libdbus
    // passes over a symbolic link), in a folder beside it, on the same file system.
    QTemporaryDir runtimeDir(QFileInfo(socket).absolutePath() + u"/runtime-XXXXXX"_s);
    ASSERT_TRUE(runtimeDir.isValid());
    ASSERT_EQ(::link(QFile::encodeName(socket).constData(),
                      QFile::encodeName(runtimeDir.filePath(u"bus"_s)).constData()),
            0);
    QTemporaryDir emptyRuntimeDir;

    struct Case {
        const char *what;
        bool inEnvironment;
        QString runtime;
    };
    const Case cases[] = {
        { "in the environment", true, emptyRuntimeDir.path() },
        { "at $XDG_RUNTIME_DIR/bus", false, runtimeDir.path() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!c.inEnvironment)
            env.remove(kAddress);
        env.insert(u"XDG_RUNTIME_DIR"_s, c.runtime);
        const ChildReport r = runChild(env);
        ASSERT_EQ(r.values.value(u"icon"_s), u"1"_s) << "the child ran to its end";
        EXPECT_EQ(r.values.value(u"connected"_s), u"1"_s) << r.values.value(u"error"_s).toStdString();
        EXPECT_EQ(r.values.value(u"laterConnected"_s), u"1"_s);
        if (c.inEnvironment)
            EXPECT_EQ(r.values.value(u"childAddress"_s), env.value(kAddress));
        else
            EXPECT_FALSE(r.values.contains(u"childAddress"_s));
        EXPECT_TRUE(r.leftOver.isEmpty()) << r.leftOver.join(u'\n').toStdString();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return childMain(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
