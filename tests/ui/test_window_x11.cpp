// The real main window on a real X server (Xvfb, started by the test command): the
// see-through areas of the skin must really show what lies behind the window.
#include "FixtureDb.h"
#include "MessageBox.h"
#include "ProgramIcon.h"
#include "SkinLayout.h"
#include "StationDatabase.h"
#include "frmBearbeiten.h"
#include "Theme.h"
#include "UserSettings.h"
#include "WindowShape.h"
#include "frmZarAridu.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QSet>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// These tests need the xcb platform, which main selects only when KESTRUNE_TEST_DISPLAY is set; on
// offscreen they skip.
bool onRealDisplay()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

TEST(MainWindowOnX11, SeeThroughAreasShowWhatIsBehind)
{
    if (!onRealDisplay())
        GTEST_SKIP() << "no X display (KESTRUNE_TEST_DISPLAY) for this test";
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("bin"));
    QDir(root.path()).mkpath(QStringLiteral("docs"));
    // A real catalogue is copied in, since a missing shipped file ends the start.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_DEFAULT_DB),
            root.filePath(QStringLiteral("bin/listdefault.ksl"))));
    QFile::copy(QStringLiteral(KESTRUNE_ICON_PNG), root.filePath(QStringLiteral("bin/icon.png")));
    QSettings store(root.filePath(QStringLiteral("s.conf")), QSettings::IniFormat);
    UserSettings settings(store);
    MessageBox::setHandler([](const MessageBox::Request &) { return MessageBox::kOk; });

    frmZarAridu window(settings);
    // In order: program folder, documents folder, system folder, server URL and audio device 0.
    ASSERT_TRUE(window.Form_Load(
            { root.filePath(QStringLiteral("bin")), root.filePath(QStringLiteral("docs")),
                    QStringLiteral("/usr/lib"), QStringLiteral("https://kestrune.example"), 0 }));
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);

    // grabWindow(0) grabs the whole root window, so the picture also shows what lies behind the
    // see-through areas; RGB32 makes its pixels comparable with the skin.
    const QImage screen =
            window.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage &skin = window.skin();
    int seeThroughChecked = 0, solidChecked = 0;
    // Every seventh pixel in each direction keeps the test quick while still spanning the whole
    // skin.
    for (int y = 0; y < skin.height(); y += 7) {
        for (int x = 0; x < skin.width(); x += 7) {
            const QPoint p(x, y);
            // The window point becomes a position in the grab: global coordinates minus the
            // screen's top-left corner.
            const QRgb onScreen =
                    screen.pixel(window.mapToGlobal(p) - window.screen()->geometry().topLeft());
            // Both sides are forced to full alpha so only colours are compared.
            if ((skin.pixel(p) | 0xFF000000) == WindowShape::kTransparentKey) {
                // A key pixel must be outside the window mask, and the screen must show something
                // other than the key colour there.
                EXPECT_FALSE(window.mask().contains(p)) << x << "," << y;
                EXPECT_NE(onScreen | 0xFF000000, WindowShape::kTransparentKey)
                        << "key colour visible at " << x << "," << y;
                ++seeThroughChecked;
            } else if (!window.childAt(p)) {
                EXPECT_TRUE(window.mask().contains(p)) << x << "," << y;
                EXPECT_EQ(onScreen | 0xFF000000, skin.pixel(p) | 0xFF000000) << x << "," << y;
                ++solidChecked;
            }
        }
    }
    // Lower bounds make sure both kinds of pixel were actually checked.
    EXPECT_GT(seeThroughChecked, 10);
    EXPECT_GT(solidChecked, 100);

    // The picture of the running window for the README.
    const QRect onScreenRect(window.mapToGlobal(QPoint(0, 0)), window.size());
    // The window's part of the same grab is saved to the KESTRUNE_SCREENSHOT path.
    screen.copy(onScreenRect).save(QStringLiteral(KESTRUNE_SCREENSHOT));
    // Cleared before the test ends so no later box uses this handler.
    MessageBox::setHandler({});
}

TEST(MainWindowOnX11, TheClockRestsWhileOtherWindowsCoverTheWindow)
{
    if (!onRealDisplay())
        GTEST_SKIP() << "no X display (KESTRUNE_TEST_DISPLAY) for this test";
    QTemporaryDir root;
    QSettings store(root.filePath(QStringLiteral("s.conf")), QSettings::IniFormat);
    UserSettings settings(store);
    // No Form_Load here; the test needs only the window and its Timer2.
    frmZarAridu window(settings);
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Timer2 must run first while the window is visible, or the later stop would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Timer2().isActive(); }, 2000));

    // Without a window manager, a window shown later lies on top.
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint);
    // The cover reaches 10 pixels past the window on every side.
    cover.setGeometry(QRect(window.geometry().topLeft() - QPoint(10, 10),
            window.size() + QSize(20, 20)));
    cover.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.Timer2().isActive(); }, 3000))
            << "nobody sees the clock";

    // Partly covered is still seen.
    cover.setGeometry(QRect(window.geometry().topLeft(), QSize(100, 100)));
    // With only a 100×100 corner covered, the timer runs again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Timer2().isActive(); }, 3000));
    cover.setGeometry(QRect(window.geometry().topLeft() - QPoint(10, 10),
            window.size() + QSize(20, 20)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.Timer2().isActive(); }, 3000));
    cover.hide();
    // Hiding the cover makes the window visible and restarts the timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Timer2().isActive(); }, 3000))
            << "seen again";
}

TEST(MainWindowOnX11, StationPropertiesOpenWithTheirSizeAlsoWithoutAWindowManager)
{
    if (!onRealDisplay())
        GTEST_SKIP() << "no X display (KESTRUNE_TEST_DISPLAY) for this test";
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("bin"));
    QDir(root.path()).mkpath(QStringLiteral("docs"));
    // A server that takes the connection and never answers: the picture stays on its way.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialised, so the port is 0 and bind lets the system pick a free one.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Connections wait in the backlog of 8 and are never accepted or answered.
    ASSERT_EQ(::listen(listener, 8), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const QString picture =
            QStringLiteral("http://127.0.0.1:%1/bild.png").arg(ntohs(address.sin_port));
    ASSERT_TRUE(writeFixtureDb(root.filePath(QStringLiteral("bin/listdefault.ksl")),
            { { 1, QStringLiteral("Katalog"), QStringLiteral("http://127.0.0.1:1/stream"),
                    QStringLiteral("Rock"), QStringLiteral("128"), QStringLiteral("GER"),
                    QStringLiteral("Berlin"), QVariant(), true, 0, 0, QVariant() } }));
    QFile::copy(QStringLiteral(KESTRUNE_ICON_PNG), root.filePath(QStringLiteral("bin/icon.png")));
    QSettings store(root.filePath(QStringLiteral("s.conf")), QSettings::IniFormat);
    // Station 1 is the only station, so the start loads it.
    store.setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("1"));
    UserSettings settings(store);
    MessageBox::setHandler([](const MessageBox::Request &) { return MessageBox::kOk; });
    {
        frmZarAridu window(settings);
        StartupEnvironment env { root.filePath(QStringLiteral("bin")),
            root.filePath(QStringLiteral("docs")), QStringLiteral("/usr/lib"),
            QStringLiteral("https://kestrune.example"), 0 };
        env.listCheckDelayMs = -1;
        ASSERT_TRUE(window.Form_Load(env));
        // The picture URL is written into the working list after the start, pointing the station's
        // SenderBild at the silent server; LoadStation then reloads station 1 with it.
        ASSERT_TRUE(StationDatabase(window.paths().DbPath)
                            .updateStation(1, { { StationDatabase::Field::SenderBild,
                                                      picture } }));
        window.LoadStation(1);
        window.move(40, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // MyButton5 opens the properties dialog as a child of the window, found below with
        // findChild.
        window.MyButton5()->click();
        auto *dialog = window.findChild<frmBearbeiten *>();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // A pause so the dialog can lay itself out and paint before the size checks and the grab.
        QTest::qWait(500);
        // With no window manager to enlarge it, the dialog itself must be at least its size hint.
        const QSize wanted = dialog->sizeHint();
        EXPECT_GE(dialog->width(), wanted.width());
        EXPECT_GE(dialog->height(), wanted.height());
        // What the X server shows there: the dialog's fields and buttons, not a grey box.
        const QImage shot = dialog->screen()
                                    ->grabWindow(0, dialog->x(), dialog->y(), dialog->width(),
                                            dialog->height())
                                    .toImage();
        // The grab is in device pixels, so it matches the dialog size times devicePixelRatio.
        ASSERT_EQ(shot.size(), dialog->size() * dialog->devicePixelRatio());
        QSet<QRgb> colours;
        // Sampling every third pixel, a painted dialog gives more than 20 distinct colours, where
        // a plain grey box gives few.
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 20) << "the dialog is painted";
        dialog->close();
    }
    MessageBox::setHandler({});
    ::close(listener);
}

// Task bars and window switchers read a window's icon from _NET_WM_ICON: sizes, each as
// width, height and its ARGB pixels.
TEST(MainWindowOnX11, TheWindowCarriesTheProgramIcon)
{
    if (!onRealDisplay())
        GTEST_SKIP() << "no X display (KESTRUNE_TEST_DISPLAY) for this test";
    QTemporaryDir root;
    QSettings store(root.filePath(QStringLiteral("s.conf")), QSettings::IniFormat);
    UserSettings settings(store);
    frmZarAridu window(settings);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The xcb connection comes from Qt's X11 native interface.
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    xcb_connection_t *c = x11->connection();
    const char name[] = "_NET_WM_ICON";
    // only_if_exists is 1, so the reply's atom is XCB_NONE when no client ever interned the name;
    // sizeof name - 1 leaves out the terminating zero.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr),
            &std::free);
    ASSERT_TRUE(atom && atom->atom != XCB_NONE) << "nobody ever set a window icon";
    // The property is read as CARDINAL from offset 0, up to 1 << 20 32-bit units, without deleting
    // it.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
            xcb_get_property_reply(c,
                    xcb_get_property(c, 0, xcb_window_t(window.winId()), atom->atom,
                            XCB_ATOM_CARDINAL, 0, 1u << 20),
                    nullptr),
            &std::free);
    ASSERT_TRUE(property);
    const auto *v = static_cast<const quint32 *>(xcb_get_property_value(property.get()));
    // The length is in bytes, four per 32-bit word.
    const int words = xcb_get_property_value_length(property.get()) / 4;
    ASSERT_GE(words, 2) << "the window has no icon";
    // The first icon in the property starts with its width and height.
    const quint32 width = v[0], height = v[1];
    EXPECT_GE(width, 16u);
    EXPECT_EQ(width, height);
    // Checked before reading pixels, so the loop stays within the returned data.
    ASSERT_GE(quint64(words), 2 + quint64(width) * height);
    int opaque = 0;
    for (quint64 i = 0; i < quint64(width) * height; ++i)
        opaque += (v[2 + i] >> 24) == 0xFF;
    // More than a quarter of the pixels must be opaque.
    EXPECT_GT(opaque, int(width * height / 4)) << "the icon is drawn, not empty";
}

} // namespace

int main(int argc, char **argv)
{
    // The variables are set before QApplication exists, because the platform plugin is chosen when
    // it is built.
    const QByteArray display = qgetenv("KESTRUNE_TEST_DISPLAY");
    if (!display.isEmpty()) {
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication takes its own arguments out of argc and argv before Google Test reads the rest.
    QApplication app(argc, argv);
    // Theme and icon are applied once for all tests.
    applyTheme(app);
    applyProgramIcon(); // as the program does at its start
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
