// The program as a screen reader meets it: the real program on the test command's X
// server, with the accessibility bus of at-spi2-core on a session bus of the test's own,
// read over AT-SPI by pyatspi (tests/ui/atspi_tree.py), the way Orca reads it. Its
// station plays from a stream server of ours whose title changes every half second.
#include "../audio/FixtureServer.h"
#include "../audio/TestMedia.h"
#include "FixtureDb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace Qt::StringLiterals;

namespace {

// Fixed system paths; SetUp skips the test when either is missing.
const QString kLauncher = u"/usr/libexec/at-spi-bus-launcher"_s;
const QString kPython = u"/usr/bin/python3"_s;
// In the ICY stream format, icy-metaint is the number of audio bytes between two metadata blocks.
constexpr std::size_t kMetaint = 4000;

// Odd blocks carry no title, and block b, when even, names Lied b/2. Blocks 0, 2 and 4 give Lied
// 0, 1 and 2. At 240 ms per block, the title changes every 480 ms.
std::string titleAt(std::size_t block)
{
    if (block % 2 != 0)
        return {};
    return "StreamTitle='K\xC3\xBCnstlerin - Lied " + std::to_string(block / 2) + "';";
}

// Runs the real program against a private D-Bus session bus and a private accessibility bus, all
// under a temporary home. A Python reader walks the AT-SPI tree and prints one JSON object per
// line. SetUp must finish (bus up) before readTree starts the program.
class ScreenReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test needs a display, the AT-SPI launcher and pyatspi; without any one of them it is
        // skipped rather than failed.
        display = qEnvironmentVariable("KESTRUNE_TEST_DISPLAY");
        if (display.isEmpty())
            GTEST_SKIP() << "no X display (KESTRUNE_TEST_DISPLAY) for this test";
        if (!QFile::exists(kLauncher))
            GTEST_SKIP() << "at-spi2-core is not installed";
        if (QProcess::execute(kPython, { u"-c"_s, u"import pyatspi"_s }) != 0)
            GTEST_SKIP() << "python3-pyatspi is not installed";
        ASSERT_TRUE(home.isValid());

        mp3 = test::toneMp3(440, 30);
        // The stream header announces kMetaint, and sendPaced sends the interleaved stream one
        // kMetaint chunk every 240 ms, so titles arrive in real time.
        server.route("/live", [this](const auto &, auto &c) {
            c.send(test::responseHead("ICY 200 OK",
                    { "icy-name: Lokalradio", "content-type: audio/mpeg",
                            "icy-metaint: " + std::to_string(kMetaint) }));
            // In real time, so that the titles change one by one as on the air.
            c.sendPaced(test::interleaveIcy(mp3, kMetaint, titleAt), kMetaint,
                    std::chrono::milliseconds(240));
            c.hold();
        });
        // Both stations share the one stream URL. The list goes under the temporary home's
        // documents folder, where the program is expected to find it.
        const QString url = QString::fromStdString(server.url("/live"));
        QDir(home.path()).mkpath(u"Documents/Kestrune"_s);
        ASSERT_TRUE(writeFixtureDb(home.filePath(u"Documents/Kestrune/list.ksl"_s),
                { { 1, u"Lokalradio Eins"_s, url, u"Pop"_s, u"128"_s, u"GER"_s, u"Köln"_s, {} },
                        { 2, u"Zweites Programm"_s, url, u"Jazz"_s, u"096"_s, u"AUT"_s, {},
                                {} } }));
        // Allgemein/AktNr is set to 1, so station 1, Lokalradio Eins, is the one the play button
        // starts.
        QSettings conf(home.filePath(u"config/Kestrune/Kestrune.conf"_s), QSettings::IniFormat);
        conf.setValue(u"Allgemein/AktNr"_s, u"1"_s);
        conf.sync();

        // The bus starts last, after the files the program reads are in place.
        startSessionBus();
    }

    // The program stops before the launcher and the launcher before the bus, so no client outlives
    // the bus it uses. Each gets 3 s after terminate before being killed.
    void TearDown() override
    {
        for (QProcess *p : { &program, &launcher, &bus }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    // The bus config listens on a socket inside the temporary home and allows any send,
    // eavesdropping and any name to be owned, so the launcher can register org.a11y.Bus.
    void startSessionBus()
    {
        const QString socket = home.filePath(u"bus"_s);
        QFile conf(home.filePath(u"session.conf"_s));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                "<auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>")
                           .arg(socket)
                           .toUtf8());
        conf.close();
        // --nofork keeps the daemon a direct child of the QProcess, so TearDown can stop it.
        bus.start(u"dbus-daemon"_s,
                { u"--config-file="_s + conf.fileName(), u"--nofork"_s, u"--nopidfile"_s });
        ASSERT_TRUE(bus.waitForStarted(5000));
        // Polls up to 100 × 50 ms, about 5 s, for the socket to appear.
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
            QTest::qWait(50);
        ASSERT_TRUE(QFile::exists(socket));
        busAddress = u"unix:path="_s + socket;

        // The accessibility bus, as a desktop session starts it; without the X display,
        // so that it leaves no bus address on the shared X server's root window.
        QProcessEnvironment env = baseEnvironment();
        env.remove(u"DISPLAY"_s);
        launcher.setProcessEnvironment(env);
        launcher.start(kLauncher, { u"--launch-immediately"_s });
        ASSERT_TRUE(launcher.waitForStarted(5000));
        // GetAddress succeeds only once the accessibility bus owns org.a11y.Bus on the private
        // session bus, so an exit code of 0 means it is up.
        const auto busUp = [&] {
            QProcess ask;
            ask.setProcessEnvironment(env);
            ask.start(u"dbus-send"_s,
                    { u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s,
                            u"/org/a11y/bus"_s, u"org.a11y.Bus.GetAddress"_s });
            return ask.waitForFinished(5000) && ask.exitCode() == 0;
        };
        bool up = false;
        for (int i = 0; i < 100 && !(up = busUp()); ++i)
            QTest::qWait(50);
        ASSERT_TRUE(up) << "the accessibility bus did not start";
    }

    // Every child shares the private bus and a home and XDG folders inside the temporary
    // directory, so nothing from the user's session is read. AT_SPI_BUS_ADDRESS is removed so
    // clients ask the session bus for the accessibility bus. German LANG matches the German names
    // the test expects.
    QProcessEnvironment baseEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
        env.remove(u"AT_SPI_BUS_ADDRESS"_s);
        env.insert(u"LANG"_s, u"de_DE.UTF-8"_s);
        return env;
    }

    // Starts the program and reads its tree; the JSON lines the reader printed.
    QList<QJsonObject> readTree(const QString &playButton, double seconds)
    {
        // Only the program gets the X display. The xcb platform and the forced accessibility
        // switch make it register with AT-SPI.
        QProcessEnvironment env = baseEnvironment();
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        env.insert(u"KESTRUNE_SERVER"_s, u"http://127.0.0.1:9"_s);
        program.setProcessEnvironment(env);
        // Forwarded channels put the program's own output into the test log.
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(KESTRUNE_BIN), {});
        EXPECT_TRUE(program.waitForStarted(5000));

        // The reader gets the application name, the name of the button to press and how many
        // seconds to listen.
        QProcess reader;
        QProcessEnvironment readerEnv = baseEnvironment();
        readerEnv.remove(u"DISPLAY"_s);
        reader.setProcessEnvironment(readerEnv);
        reader.setProcessChannelMode(QProcess::SeparateChannels);
        reader.start(kPython,
                { QStringLiteral(KESTRUNE_ATSPI_SCRIPT), u"kestrune"_s, playButton,
                        QString::number(seconds) });
        // The wait allows the listening time plus a 60 s margin: for 9.0 s that is 69000 ms.
        EXPECT_TRUE(reader.waitForFinished(int(seconds * 1000) + 60000));
        const QByteArray err = reader.readAllStandardError();
        if (!err.isEmpty())
            std::cerr << err.toStdString();
        QList<QJsonObject> lines;
        // Each non-blank stdout line is parsed as one JSON object; a line that fails to parse
        // gives an empty object.
        for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        }
        return lines;
    }

    // In reverse declaration order, server goes first and home last, so the temporary directory
    // holding the bus socket outlives the processes.
    QString display;
    QTemporaryDir home;
    QString busAddress;
    QProcess bus, launcher, program;
    std::string mp3;
    test::FixtureServer server;
};

// Keeps the order of the lines, so the first node is still the window.
QList<QJsonObject> ofKind(const QList<QJsonObject> &lines, const QString &kind)
{
    QList<QJsonObject> out;
    for (const QJsonObject &o : lines)
        if (o.value(u"kind"_s).toString() == kind)
            out << o;
    return out;
}

} // namespace

TEST_F(ScreenReaderTest, TheTreeNamesEveryControlAndAnnouncesEachNewTitleOnce)
{
    const QList<QJsonObject> lines = readTree(u"Wiedergabe"_s, 9.0);
    ASSERT_FALSE(lines.isEmpty());
    // A last line carrying error means the reader gave up; its text is printed with the failure.
    ASSERT_FALSE(lines.last().contains(u"error"_s))
            << lines.last().value(u"error"_s).toString().toStdString();
    const QList<QJsonObject> nodes = ofKind(lines, u"node"_s);
    ASSERT_GT(nodes.size(), 40);

    // The window is a frame with the program's name.
    EXPECT_EQ(nodes.first().value(u"role"_s).toString(), u"frame");
    EXPECT_EQ(nodes.first().value(u"name"_s).toString(), u"Kestrune");

    // Nothing that takes the focus goes unnamed.
    for (const QJsonObject &n : nodes) {
        // Only controls that can take focus and are showing must have a name.
        if (!n.value(u"focusable"_s).toBool() || !n.value(u"showing"_s).toBool())
            continue;
        EXPECT_FALSE(n.value(u"name"_s).toString().isEmpty())
                << n.value(u"role"_s).toString().toStdString() << " at "
                << QJsonDocument(n.value(u"path"_s).toArray())
                           .toJson(QJsonDocument::Compact)
                           .toStdString();
    }

    // A table of what is read.
    const auto find = [&](const QString &role, const QString &namePrefix) -> QJsonObject {
        // Returns the first node matching the role and name prefix, or an empty object, which the
        // checks below treat as not found.
        for (const QJsonObject &n : nodes)
            if (n.value(u"role"_s).toString() == role
                    && n.value(u"name"_s).toString().startsWith(namePrefix))
                return n;
        return {};
    };
    struct Case {
        QString role;
        QString name;
    };
    for (const Case &c :
            { Case { u"push button"_s, u"Wiedergabe"_s }, Case { u"check box"_s, u"Aufnahme"_s },
                    Case { u"check box"_s, u"Festsender 1 – nicht belegt"_s },
                    Case { u"push button"_s, u"Merkzettel"_s },
                    Case { u"dial"_s, u"Vol. Gesamt"_s }, Case { u"text"_s, u"Suche"_s },
                    Case { u"combo box"_s, u"Land"_s }, Case { u"label"_s, u"Uhrzeit: "_s },
                    Case { u"label"_s, u"Bitrate"_s }, Case { u"progress bar"_s, u"Puffer"_s } }) {
        EXPECT_FALSE(find(c.role, c.name).isEmpty())
                << c.role.toStdString() << " " << c.name.toStdString();
    }
    // The dial must be labelled by exactly one object, its readout, and must expose a value.
    const QJsonObject knob = find(u"dial"_s, u"Vol. Gesamt"_s);
    EXPECT_EQ(knob.value(u"labelled_by"_s).toArray().size(), 1) << "its readout labels it";
    EXPECT_TRUE(knob.contains(u"value"_s));

    // The list: one column, each row read as name, rate and country.
    QJsonObject list;
    // The loop keeps the last node named Senderliste that has columns; that is the table, not a
    // label of the same name.
    for (const QJsonObject &n : nodes)
        if (n.value(u"name"_s).toString() == u"Senderliste" && n.contains(u"columns"_s))
            list = n;
    ASSERT_FALSE(list.isEmpty()) << "the station list as a table";
    EXPECT_EQ(list.value(u"columns"_s).toInt(), 1);
    EXPECT_EQ(list.value(u"rows"_s).toInt(), 2);
    // The first cell joins the fixture fields: 128 becomes 128 kbit/s and GER becomes Deutschland.
    EXPECT_EQ(list.value(u"first_cells"_s).toArray().first().toString(),
            u"Lokalradio Eins, 128 kbit/s, Deutschland");

    // Pressed through AT-SPI, play starts the station; each new title is one event.
    ASSERT_EQ(ofKind(lines, u"pressed"_s).size(), 1);
    QStringList titles;
    // Only events whose name starts with Titel are collected; other announcements are ignored.
    for (const QJsonObject &e : ofKind(lines, u"event"_s)) {
        const QString name = e.value(u"name"_s).toString();
        if (name.startsWith(u"Titel: "))
            titles << name;
    }
    ASSERT_GE(titles.size(), 2) << "the running title is announced";
    // Titles change every 480 ms, so over 9 s there should be many, and no two neighbours may be
    // equal; a repeat would mean a repaint was announced again.
    for (qsizetype i = 1; i < titles.size(); ++i)
        EXPECT_NE(titles[i], titles[i - 1]) << "once per change, not per repaint";
    EXPECT_TRUE(titles.last().startsWith(u"Titel: Künstlerin - Lied "));
}
