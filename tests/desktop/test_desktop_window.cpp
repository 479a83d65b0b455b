// The desktop parts through the real main window (offscreen, no session bus): the
// entries of the right-click menu, the sleep timer fading a playing station out, the
// tray menu driving the player, and Next/Previous through presets and list rows.
#include "DesktopFixture.h"
#include "DesktopIntegration.h"
#include "Knob.h"
#include "PresetButtons.h"
#include "SleepTimer.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "TrayIcon.h"
#include "VolumeControl.h"
#include "frmStatus.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

class DesktopWindowTest : public DesktopFixture {
protected:
    DesktopIntegration *desktop() const { return window->desktop(); }
    // Looks an entry up by its exact text, "&" and all. When none matches it records a non-fatal
    // failure naming the text and returns nullptr, so the test goes on to its other checks.
    QAction *sleepEntry(const QString &text) const
    {
        for (QAction *a : desktop()->sleepMenu()->actions()) {
            if (a->text() == text)
                return a;
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    float streamVolume() const
    {
        // Starts at -1 so that a read that leaves v untouched cannot pass for a real volume, which
        // the tests compare with the knob's value divided by 100.
        float v = -1;
        audio::ChannelGetAttribute(window->player()->PlayChannel(), audio::ATTRIB_VOL, &v);
        return v;
    }
    QList<bool> down() const
    {
        QList<bool> d;
        for (int k = 1; k <= 6; ++k)
            d << window->btnMemo(k)->isChecked();
        return d;
    }
};

TEST_F(DesktopWindowTest, MenuEntriesAndTheNotificationSwitchIsKept)
{
    QStringList texts;
    for (QAction *a : window->windowMenu()->actions())
        texts << (a->isSeparator() ? u"-"_s : a->text());
    EXPECT_EQ(texts,
            QStringList({ u"Verbindung (Proxy) ..."_s, u"Automatisch neu verbinden"_s, u"-"_s,
                    u"Titel unter 60 Sekunden nicht behalten"_s,
                    u"Bereits aufgenommene Titel überspringen"_s, u"Aufnahme planen …"_s, u"-"_s,
                    u"Titel als Desktop-Benachrichtigung"_s, u"Schlaf-Timer"_s }));
    // A checked entry gets " *". On a fresh start only "Aus" carries it.
    QStringList sleep;
    for (QAction *a : desktop()->sleepMenu()->actions())
        sleep << a->text() + (a->isChecked() ? u" *"_s : QString());
    EXPECT_EQ(sleep,
            QStringList({ u"Aus *"_s, u"15 Minuten"_s, u"30 Minuten"_s, u"45 Minuten"_s,
                    u"60 Minuten"_s, u"90 Minuten"_s }));

    QAction *notify = desktop()->notificationsAction();
    EXPECT_TRUE(notify->isChecked()) << "on until switched off";
    // The setting is written at once as "0", before any restart. The off state must then come back
    // from the store after restart().
    notify->trigger();
    EXPECT_EQ(store->value(u"Allgemein/Benachrichtigungen"_s).toString(), u"0"_s);
    restart();
    EXPECT_FALSE(window->desktop()->notificationsAction()->isChecked()) << "kept";
    window->desktop()->notificationsAction()->trigger();
    EXPECT_EQ(store->value(u"Allgemein/Benachrichtigungen"_s).toString(), u"1"_s);
    EXPECT_EQ(window->desktop()->notifier(), nullptr) << "this window does not use the bus";
}

TEST_F(DesktopWindowTest, TheTrackIsThePlayingStationWithItsPictureAndTitle)
{
    // Station 4's server names no station: the window shows the list's name.
    server.route("/nameless", [this](const auto &, auto &c) {
        c.send(test::responseHead("ICY 200 OK",
                { "content-type: audio/mpeg", "icy-metaint: " + std::to_string(kMetaint) }));
        c.send(test::interleaveIcy(mp3, kMetaint, titleAt));
        c.hold();
    });
    // The icon is copied to a name with a space, to check that the picture's path is passed on as
    // it stands.
    const QString own = root.filePath(u"docs/eigenes bild.png"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_ICON_PNG), own));
    using Fd = StationDatabase::Field;
    ASSERT_TRUE(StationDatabase(dbPath()).updateStation(3, { { Fd::SenderBild, own } }));
    ASSERT_TRUE(StationDatabase(dbPath()).updateStation(
            4, { { Fd::SenderUrl, QString::fromStdString(server.url("/nameless")) } }));
    // Station 3 is loaded and played, then row 4 is loaded. The track must stay the one that
    // plays, not the row chosen last.
    window->LoadStation(3);
    window->MyButton2()->click();
    window->LoadStation(4); // a row chosen meanwhile is not what plays
    // The title only comes with the first metadata block, so the wait also covers that block
    // arriving.
    ASSERT_TRUE(waitFor([&] { return playing() && !desktop()->track().title.isEmpty(); }, 8000));
    MprisService::Track track = desktop()->track();
    // The name the window shows, the server's own, is the desktop's name of the station.
    EXPECT_EQ(window->lblName()->text(), u"Lokalradio"_s);
    EXPECT_EQ(track.station, u"Lokalradio"_s);
    EXPECT_EQ(track.address, streamUrl());
    EXPECT_EQ(track.pictureFile, own);
    // Only the start is checked. What follows "Lied " comes from titleAt.
    EXPECT_TRUE(track.title.startsWith(u"Künstlerin - Lied "_s));
    // The media controls' metadata may follow the track later, so this is polled rather than read
    // once.
    ASSERT_TRUE(waitFor(
            [&] {
                const QVariantMap m = desktop()->mpris()->metadata();
                return m.value(u"xesam:album"_s) == u"Lokalradio"_s
                        && m.value(u"xesam:artist"_s).toStringList()
                        == QStringList { u"Künstlerin"_s };
            },
            5000))
            << "the media controls show it";
    EXPECT_TRUE(desktop()->tray()->toolTip().startsWith(u"Kestrune\nLokalradio: Künstlerin - "_s))
            << desktop()->tray()->toolTip().toStdString();

    // This click plays row 4, loaded above. Its station has no picture of its own, so the
    // fixture's bin/icon.png stands.
    window->MyButton2()->click(); // station 4 has no picture: the fallback stands
    ASSERT_TRUE(waitFor([&] { return playing() && !desktop()->track().title.isEmpty(); }, 8000));
    EXPECT_EQ(window->lblName()->text(), u"Öl 1"_s);
    EXPECT_EQ(desktop()->track().station, u"Öl 1"_s);
    EXPECT_EQ(desktop()->track().pictureFile, root.filePath(u"bin/icon.png"_s));
}

TEST_F(DesktopWindowTest, SleepTimerShowsItsTimeFadesOutStopsAndRestoresTheVolume)
{
    sleepEntry(u"30 Minuten"_s)->trigger();
    ASSERT_TRUE(frmStatus::current());
    EXPECT_EQ(frmStatus::current()->text(), u"\nSchlaf-Timer: noch 30 Minuten"_s);
    // The menu's title shows the time left only after aboutToShow. Without this emit the title
    // would not be refreshed.
    emit window->windowMenu()->aboutToShow();
    EXPECT_EQ(desktop()->sleepMenu()->title(), u"Schlaf-Timer (noch 30 Minuten)"_s);
    EXPECT_TRUE(sleepEntry(u"30 Minuten"_s)->isChecked());
    sleepEntry(u"Aus"_s)->trigger();
    EXPECT_EQ(frmStatus::current()->text(), u"\nSchlaf-Timer aus"_s);
    EXPECT_EQ(desktop()->sleepMenu()->title(), u"Schlaf-Timer"_s);
    EXPECT_FALSE(desktop()->sleepTimer()->isActive());

    window->MyButton2()->click();
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    const int knob = window->Knob2()->value();
    EXPECT_FLOAT_EQ(streamVolume(), knob / 100.0f);

    // Minutes of 40 ms: the "15 Minuten" end after 600 ms, the last 300 ms fading.
    desktop()->sleepTimer()->setTiming({ 40, 300, 20 });
    QList<float> heard;
    // Slots run in the order they were connected. This one is added last, so it reads the
    // channel's volume after any handler the window connected earlier.
    QObject::connect(desktop()->sleepTimer(), &SleepTimer::volumeFactor, window.get(),
            [&] { heard << streamVolume(); });
    bool expired = false;
    QObject::connect(
            desktop()->sleepTimer(), &SleepTimer::expired, window.get(), [&] { expired = true; });
    sleepEntry(u"15 Minuten"_s)->trigger();
    ASSERT_TRUE(waitFor([&] { return !desktop()->sleepTimer()->isActive(); }, 8000));
    EXPECT_TRUE(expired);
    EXPECT_TRUE(stopped()) << "the time is up: playback stops";
    EXPECT_TRUE(window->MyButton2()->isVisibleTo(window.get()));
    ASSERT_GE(heard.size(), 2);
    // The last entry is left out. It comes after the stop, once the channel is closed (PlayChannel
    // is 0), so its reading is not a fading volume. The entry before it must be 0.
    for (int i = 0; i + 1 < heard.size(); ++i) {
        EXPECT_LE(heard[i], knob / 100.0f) << "never louder than the knob while fading";
        if (i > 0) {
            EXPECT_LE(heard[i], heard[i - 1]);
        }
    }
    EXPECT_FLOAT_EQ(heard[heard.size() - 2], 0.0f) << "silent when playback stops";
    EXPECT_EQ(window->player()->PlayChannel(), 0u) << "the stop closed the stream";
    EXPECT_EQ(window->Knob2()->value(), knob) << "the knob never moved";
    EXPECT_TRUE(sleepEntry(u"Aus"_s)->isChecked());

    window->MyButton2()->click();
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    EXPECT_FLOAT_EQ(streamVolume(), knob / 100.0f) << "the next station plays at full volume";
}

TEST_F(DesktopWindowTest, TrayMenuPlaysPresetsStopsTogglesAndQuits)
{
    // Preset slot 1 shows as "&2" in the tray menu.
    ASSERT_TRUE(StationDatabase(dbPath()).writePreset(1, qint16(2), u"apfel radio"_s));
    restart();
    TrayIcon *tray = desktop()->tray();
    ASSERT_TRUE(tray);
    tray->refreshMenu();
    const QList<QAction *> entries = tray->menu()->actions();
    // Ten entries: play or stop, a separator, six presets at indexes 2 to 7, a separator, and
    // "Beenden". Entry 3 is therefore preset 2, and entry 2 is the unused preset 1, which is
    // disabled.
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries[3]->text(), u"&2  apfel radio"_s);
    EXPECT_TRUE(entries[3]->isEnabled());
    EXPECT_FALSE(entries[2]->isEnabled());

    // Triggering the preset makes station 2 current and presses button 2 alone, before the stream
    // has even connected.
    entries[3]->trigger();
    EXPECT_EQ(window->AktNr(), 2);
    EXPECT_EQ(down(), QList<bool>({ false, true, false, false, false, false }));
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    tray->refreshMenu();
    ASSERT_EQ(tray->menu()->actions()[0]->text(), u"Stopp"_s);
    tray->menu()->actions()[0]->trigger();
    EXPECT_TRUE(stopped());
    tray->refreshMenu();
    ASSERT_EQ(tray->menu()->actions()[0]->text(), u"Wiedergabe"_s);
    tray->menu()->actions()[0]->trigger(); // the play button: the current station
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));

    EXPECT_FALSE(window->isVisible());
    // A Trigger activation switches the window's visibility each time. Playback goes on through
    // both switches.
    tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->isVisible()) << "hidden, not closed";
    EXPECT_TRUE(playing());

    // 99 is a value the close has to overwrite. Reading "2" back shows that quitting saved the
    // current station.
    store->setValue(u"Allgemein/AktNr"_s, u"99"_s);
    tray->refreshMenu();
    tray->menu()->actions().last()->trigger(); // "Beenden"
    EXPECT_EQ(store->value(u"Allgemein/AktNr"_s).toString(), u"2"_s)
            << "the window closed as it does on its own close button";
}

TEST_F(DesktopWindowTest, NextAndPreviousGoThroughPresetsElseThroughTheListRows)
{
    // No preset: the list's rows as they are sorted, round the end and back.
    StationListModel *model = window->stationList()->model();
    const int rows = model->rowCount();
    ASSERT_GE(rows, 3);
    // first and last follow the model's sorted rows, not the station numbers.
    const qint16 first = model->station(0).nr, last = model->station(rows - 1).nr;
    // From the last row, +1 wraps round to the first.
    window->LoadStation(last);
    desktop()->stepStation(+1);
    EXPECT_EQ(window->AktNr(), first);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    desktop()->stepStation(+1);
    EXPECT_EQ(window->AktNr(), model->station(1).nr);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    desktop()->stepStation(-1);
    // The second step comes while the stream is still connecting and is refused. So AktNr stays at
    // first, and the -1 after the wait wraps round to last.
    desktop()->stepStation(-1); // a step while connecting is refused, as the play button is
    EXPECT_EQ(window->AktNr(), first);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    desktop()->stepStation(-1);
    EXPECT_EQ(window->AktNr(), last);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    const QModelIndexList selected = window->ListView1()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(model->station(selected.first().row()).nr, last) << "and selected in the list";

    // Presets 2 and 5: from a station that is none of them, Next takes the first.
    ASSERT_TRUE(StationDatabase(dbPath()).writePreset(1, qint16(3), u"Zebra"_s));
    ASSERT_TRUE(StationDatabase(dbPath()).writePreset(4, qint16(7), u"Ärger"_s));
    restart();
    struct Step {
        int direction;
        qint16 nr;
        int slot;
    };
    const Step steps[] = { { +1, 3, 2 }, { +1, 7, 5 }, { +1, 3, 2 }, { -1, 7, 5 }, { -1, 3, 2 } };
    for (const Step &s : steps) {
        desktop()->stepStation(s.direction);
        EXPECT_EQ(window->AktNr(), s.nr);
        QList<bool> expected(6, false);
        expected[s.slot - 1] = true;
        EXPECT_EQ(down(), expected);
        // Each step waits for playback, since a step made while connecting would be refused.
        ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    }
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
