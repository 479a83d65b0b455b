// The desktop parts on their own: the title split and metadata of the media controls,
// stepping through presets, the sleep timer (minutes run as fractions of a second),
// the tray menu, and the channel through which a second start raises the first.
#include "InstanceChannel.h"
#include "MprisService.h"
#include "SleepTimer.h"
#include "StepThrough.h"
#include "TrayIcon.h"

#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

TEST(DesktopRules, StreamTitlesSplitIntoArtistAndTitle)
{
    struct Case {
        QString in, artist, title;
    };
    const Case cases[] = {
        { u"Künstlerin - Lied"_s, u"Künstlerin"_s, u"Lied"_s },
        { u"  AC/DC - Back in Black  "_s, u"AC/DC"_s, u"Back in Black"_s },
        { u"A - B - C"_s, u"A"_s, u"B - C"_s }, // the first dash divides
        { u"Nachrichten"_s, {}, u"Nachrichten"_s },
        { u"Jay-Z"_s, {}, u"Jay-Z"_s }, // a hyphen is no divider
        { u"Anna -Lied"_s, {}, u"Anna -Lied"_s },
        { u" - Lied"_s, {}, u"- Lied"_s }, // an empty side: the whole title
        { u"Anna - "_s, {}, u"Anna -"_s },
        { QString(), {}, QString() },
    };
    for (const Case &c : cases) {
        const ArtistTitle got = splitStreamTitle(c.in);
        EXPECT_EQ(got.artist, c.artist) << c.in.toStdString();
        EXPECT_EQ(got.title, c.title) << c.in.toStdString();
    }
}

TEST(DesktopRules, MetadataNamesStationTitlePictureAndAddress)
{
    const MprisService::Track playing { u"Künstlerin - Lied"_s, u"Äther FM"_s,
        u"http://127.0.0.1:8000/live"_s, u"/tmp/bilder/bild.jpeg"_s };
    QVariantMap m = mprisMetadata(playing, 3);
    EXPECT_EQ(m.value(u"mpris:trackid"_s).value<QDBusObjectPath>().path(),
            u"/org/kestrune/Kestrune/Track/3"_s);
    EXPECT_EQ(m.value(u"xesam:title"_s).toString(), u"Lied"_s);
    EXPECT_EQ(m.value(u"xesam:artist"_s).toStringList(), QStringList { u"Künstlerin"_s });
    EXPECT_EQ(m.value(u"xesam:album"_s).toString(), u"Äther FM"_s);
    EXPECT_EQ(m.value(u"mpris:artUrl"_s).toString(), u"file:///tmp/bilder/bild.jpeg"_s);
    EXPECT_EQ(m.value(u"xesam:url"_s).toString(), u"http://127.0.0.1:8000/live"_s);

    // Before the first title the station's name stands as title; no picture, no art.
    m = mprisMetadata({ QString(), u"Äther FM"_s, u"http://x/"_s, QString() }, 4);
    EXPECT_EQ(m.value(u"xesam:title"_s).toString(), u"Äther FM"_s);
    EXPECT_FALSE(m.contains(u"xesam:artist"_s));
    EXPECT_FALSE(m.contains(u"mpris:artUrl"_s));

    m = mprisMetadata({}, 0);
    EXPECT_EQ(m.value(u"mpris:trackid"_s).value<QDBusObjectPath>().path(),
            u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s);
    EXPECT_EQ(m.size(), 1);
}

TEST(DesktopRules, ServiceWithoutABusKeepsItsStateAndTakesNoName)
{
    int played = 0;
    MprisService::Hooks hooks;
    hooks.play = [&] { ++played; };
    MprisService service(hooks);
    EXPECT_FALSE(service.start(QDBusConnection(u"nirgends"_s)));
    EXPECT_FALSE(service.isRunning());
    service.setPlaying(true);
    service.setVolume(1.7);
    service.setTrack({ u"A - B"_s, u"S"_s, u"http://x/"_s, QString() });
    EXPECT_TRUE(service.playing());
    EXPECT_DOUBLE_EQ(service.volume(), 1.0) << "bounded to 0..1";
    EXPECT_EQ(service.metadata().value(u"xesam:title"_s).toString(), u"B"_s);
}

TEST(DesktopRules, NextAndPreviousWrapRoundTheUsableEntries)
{
    struct Case {
        QList<bool> usable;
        int current, direction, expected;
    };
    const bool o = true, x = false;
    const Case cases[] = {
        { { o, x, o, x, x, o }, 0, +1, 2 },
        { { o, x, o, x, x, o }, 2, +1, 5 },
        { { o, x, o, x, x, o }, 5, +1, 0 }, // round the end
        { { o, x, o, x, x, o }, 0, -1, 5 }, // round the start
        { { o, x, o, x, x, o }, 5, -1, 2 },
        { { o, x, o, x, x, o }, -1, +1, 0 }, // none current: first
        { { o, x, o, x, x, o }, -1, -1, 5 }, // none current: last
        { { x, x, o, x, x, x }, 2, +1, 2 }, // the only one again
        { { o, x, o }, 1, +1, 2 }, // a current entry that is not usable
        { { o, x, o }, 7, -1, 2 }, // out of range counts as none
        { { x, x, x }, 0, +1, -1 },
        { {}, -1, +1, -1 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(stepThrough(c.usable, c.current, c.direction), c.expected)
                << c.current << " " << c.direction;
}

TEST(DesktopRules, SleepTimerFadesThenStopsOnceAndGivesTheVolumeBack)
{
    SleepTimer timer;
    // A minute of 300 ms with a fade over its last 200 ms.
    timer.setTiming({ 300, 200, 10 });
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.remainingMinutes(), 0);
    QList<QString> events;
    QList<double> factors;
    QObject::connect(&timer, &SleepTimer::volumeFactor, &timer, [&](double f) {
        factors << f;
        events << u"volume"_s;
    });
    QObject::connect(&timer, &SleepTimer::expired, &timer, [&] { events << u"expired"_s; });

    timer.start(2);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.minutes(), 2);
    ASSERT_TRUE(waitFor([&] { return events.contains(u"expired"_s); }, 5000));
    QTest::qWait(20);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(events.count(u"expired"_s), 1);
    ASSERT_GE(factors.size(), 2) << "the fade down to 0, the volume back";
    EXPECT_DOUBLE_EQ(factors.last(), 1.0) << "the knob's volume for the next station";
    EXPECT_EQ(events[events.size() - 2], u"expired"_s) << "restored only after the stop";
    const QList<double> fade = factors.mid(0, factors.size() - 1);
    EXPECT_DOUBLE_EQ(fade.last(), 0.0);
    for (int i = 0; i < fade.size(); ++i) {
        EXPECT_GE(fade[i], 0.0);
        EXPECT_LE(fade[i], 1.0);
        if (i > 0) {
            EXPECT_LE(fade[i], fade[i - 1]) << "never louder during the fade";
        }
    }

    // Switched off during the fade: no stop, and the sound comes back. (A fade as long
    // as the whole time: it begins at once.)
    factors.clear();
    events.clear();
    timer.setTiming({ 60000, 60000, 10 });
    timer.start(1);
    ASSERT_TRUE(waitFor([&] { return timer.fading() && !factors.isEmpty(); }, 5000));
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    EXPECT_DOUBLE_EQ(factors.last(), 1.0);
    EXPECT_FALSE(events.contains(u"expired"_s));

    // Switched off before the fade: nothing to give back.
    factors.clear();
    timer.setTiming({ 60000, 30000, 250 });
    timer.start(90);
    EXPECT_EQ(timer.remainingMinutes(), 90) << "rounded up";
    timer.start(0);
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(factors.isEmpty());
}

TEST(DesktopRules, SleepTimerTexts)
{
    EXPECT_EQ(SleepTimer::remainingText(12), u"Schlaf-Timer: noch 12 Minuten"_s);
    EXPECT_EQ(SleepTimer::remainingText(1), u"Schlaf-Timer: noch 1 Minute"_s);
    EXPECT_EQ(SleepTimer::remainingPhrase(90), u"noch 90 Minuten"_s);
}

TEST(DesktopRules, TrayMenuOffersTransportPresetsAndQuit)
{
    QStringList calls;
    bool isPlaying = false;
    TrayIcon::Hooks hooks;
    hooks.toggleWindow = [&] { calls << u"toggle"_s; };
    hooks.playing = [&] { return isPlaying; };
    hooks.play = [&] { calls << u"play"_s; };
    hooks.stop = [&] { calls << u"stop"_s; };
    hooks.presets = [] {
        std::array<TrayIcon::Preset, 6> p;
        p[1] = { true, u"Rock & Pop"_s };
        p[4] = { true, u"Äther FM"_s };
        return p;
    };
    hooks.playPreset = [&](int k) { calls << u"preset "_s + QString::number(k); };
    hooks.quit = [&] { calls << u"quit"_s; };
    TrayIcon tray(hooks, QIcon());

    auto texts = [&] {
        QStringList t;
        for (QAction *a : tray.menu()->actions())
            t << (a->isSeparator() ? u"-"_s : a->text() + (a->isEnabled() ? u""_s : u" (aus)"_s));
        return t;
    };
    EXPECT_EQ(texts(),
            QStringList({ u"Wiedergabe"_s, u"-"_s, u"&1  (nicht belegt) (aus)"_s,
                    u"&2  Rock && Pop"_s, u"&3  (nicht belegt) (aus)"_s,
                    u"&4  (nicht belegt) (aus)"_s, u"&5  Äther FM"_s, u"&6  (nicht belegt) (aus)"_s,
                    u"-"_s, u"Beenden"_s }));
    tray.menu()->actions()[0]->trigger();
    tray.menu()->actions()[6]->trigger();
    tray.menu()->actions()[9]->trigger();
    isPlaying = true;
    tray.refreshMenu();
    EXPECT_EQ(tray.menu()->actions()[0]->text(), u"Stopp"_s);
    tray.menu()->actions()[0]->trigger();
    tray.activated(QSystemTrayIcon::Trigger);
    tray.activated(QSystemTrayIcon::Context); // the menu opens by itself
    EXPECT_EQ(calls, QStringList({ u"play"_s, u"preset 5"_s, u"quit"_s, u"stop"_s, u"toggle"_s }));
}

TEST(DesktopRules, ASecondStartRaisesTheFirstThroughItsSocket)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"kestrune.socket"_s);
    EXPECT_FALSE(InstanceChannel::askToRaise(path, 500)) << "nobody runs";

    // What a crashed instance left behind does not stop the next one.
    {
        QFile left(path);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    }
    InstanceChannel channel(path);
    ASSERT_TRUE(channel.listen());
    QSignalSpy raised(&channel, &InstanceChannel::raiseRequested);

    // Anything but the one message is ignored: the peer is sent away without a raise.
    std::atomic<bool> done { false };
    bool sentAway = false;
    std::thread junk([&] {
        QLocalSocket s;
        s.connectToServer(path);
        if (s.waitForConnected(5000)) {
            s.write("hallo\n");
            s.waitForBytesWritten(5000);
            sentAway = s.waitForDisconnected(5000);
        }
        done = true;
    });
    waitFor([&] { return done.load(); }, 8000); // the channel answers meanwhile
    junk.join();
    EXPECT_TRUE(sentAway);
    QCoreApplication::processEvents();
    EXPECT_EQ(raised.count(), 0);

    EXPECT_TRUE(InstanceChannel::askToRaise(path));
    ASSERT_TRUE(waitFor([&] { return raised.count() > 0; }, 5000));
    EXPECT_EQ(raised.count(), 1);
}

} // namespace
