// The player driven through the real main window (offscreen) against a stream server
// of our own on 127.0.0.1 and the test command's PulseAudio null sink.
#include "../audio/FixtureServer.h"
#include "../audio/TestMedia.h"
#include "Audio.h"
#include "FileSizeLimit.h"
#include "FixtureDb.h"
#include "FrameHeader.h"
#include "Knob.h"
#include "LevelMeter.h"
#include "MessageBox.h"
#include "PlayCounter.h"
#include "Player.h"
#include "PlayerWindowFixture.h"
#include "Recorder.h"
#include "StationDatabase.h"
#include "UserSettings.h"
#include "VolumeControl.h"
#include "frmStatus.h"
#include "frmZarAridu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t kMetaint = 4000;
// Title n of the stream; odd ones hold characters a file name must not.
std::string titleText(std::size_t n)
{
    return n == 0 ? std::string("Erster Titel")
                  : "Titel " + std::to_string(n) + (n % 2 ? ": *neu*/?" : "");
}
// Every fourth metadata block carries a new title; the others are empty (no change).
std::string titleAt(std::size_t block)
{
    if (block % 4 != 0)
        return {};
    return "StreamTitle='" + titleText(block / 4) + "';";
}

class PlayerWindowTest : public PlayerWindowFixture {
protected:
    void SetUp() override
    {
        if (qgetenv("KESTRUNE_TEST_PULSE") != "1")
            GTEST_SKIP() << "needs the test command's sound server";
        mp3 = test::toneMp3(440, 20);
        aac = test::toneAac(440, 20);
        server.route("/mp3", [this](const auto &, auto &c) {
            c.send(test::responseHead("ICY 200 OK",
                    { "icy-name: Lokalradio", "icy-br: 128", "icy-genre: Test",
                            "content-type: audio/mpeg",
                            "icy-metaint: " + std::to_string(kMetaint) }));
            c.send(test::interleaveIcy(mp3, kMetaint, titleAt));
            c.hold();
        });
        server.route("/aac", [this](const auto &, auto &c) {
            c.send(test::responseHead("HTTP/1.0 200 OK",
                    { "Content-Type: audio/aacp", "icy-metaint: " + std::to_string(kMetaint) }));
            c.send(test::interleaveIcy(aac, kMetaint, titleAt));
        });
        server.route("/short", [this](const auto &, auto &c) {
            c.send(test::responseHead("HTTP/1.0 200 OK", { "Content-Type: audio/mpeg" }));
            c.send(std::string_view(mp3).substr(0, 16000)); // about a second, then the end
        });
        server.route("/hold", [](const auto &, auto &c) { c.hold(); });
        server.route("/late", [this](const auto &, auto &c) { // answers after a while
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            c.send(test::responseHead("ICY 200 OK", { "content-type: audio/mpeg" }));
            c.send(mp3);
            c.hold();
        });
        server.route("/slow", [this](const auto &, auto &c) { // buffers for seconds
            c.send(test::responseHead("ICY 200 OK", { "content-type: audio/mpeg" }));
            c.sendPaced(mp3, 1500, std::chrono::milliseconds(100));
        });

        const QVariant null;
        startWindow({ { 1, QStringLiteral("MP3 aus der Liste"), url("/mp3"), QStringLiteral("Pop"),
                              QStringLiteral("128"), QStringLiteral("GER"), QStringLiteral("Hier"),
                              null, true, 0, 0, null, false, 0 },
                { 2, QStringLiteral("AAC"), url("/aac"), QStringLiteral("Pop"),
                        QStringLiteral("128"), QStringLiteral("AUT"), QString(), null, true, 0, 0,
                        null, false, 30 },
                { 3, QStringLiteral("Kurz"), url("/short"), QStringLiteral("Klassik"), QString(),
                        QString(), QString(), null, true, 0, 0, null, false, 50 },
                { 4, QStringLiteral("Stumm"), url("/hold"), QString(), QString(), QString(),
                        QString(), null, true, 0, 0, null, false, 50 },
                { 5, QStringLiteral("Zu"),
                        QStringLiteral("http://127.0.0.1:%1/").arg(test::closedPort()), QString(),
                        QString(), QString(), QString(), null, true, 0, 0, null, false, 50 },
                { 6, QStringLiteral("Spät"), url("/late"), QString(), QString(), QString(),
                        QString(), null, true, 0, 0, null, false, 50 },
                { 7, QStringLiteral("Langsam"), url("/slow"), QString(), QString(), QString(),
                        QString(), null, true, 0, 0, null, false, 50 } });
        if (HasFatalFailure())
            return;
        window->show(); // the meter and the gauge run only while the window can be seen
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    std::string mp3, aac;
};

TEST_F(PlayerWindowTest, PlaysAStationWithServerTagsTitlesAndMeter)
{
    QStringList seen;
    play(1);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000, &seen));
    EXPECT_GE(seen.indexOf(QStringLiteral("verbinde...")), 0)
            << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_LT(seen.indexOf(QStringLiteral("verbinde...")),
            seen.indexOf(QStringLiteral("Lokalradio")));
    EXPECT_EQ(window->lblName()->text(), QStringLiteral("Lokalradio"))
            << "the server's name, not the list's";
    EXPECT_EQ(window->lblBPS()->text(), QStringLiteral("128 kbps"));
    EXPECT_EQ(window->lblGenre()->text(), QStringLiteral("Test"));
    EXPECT_EQ(window->lblOrt()->text(), QStringLiteral("Hier"));
    EXPECT_FALSE(window->lblSong()->text().isEmpty()) << "the running title";
    EXPECT_TRUE(window->btnStop()->isVisibleTo(window.get()));
    EXPECT_FALSE(window->MyButton2()->isVisibleTo(window.get()));
    EXPECT_EQ(window->Knob2()->value(), 50) << "attenuation 0 plays at 50";
    EXPECT_TRUE(window->playCounter()->isActive()) << "the play is being counted";

    ASSERT_TRUE(waitFor([&] { return window->picVUMeter(0)->barHeight() > 0; }, 3000))
            << "the meter moves";
    const QString firstTitle = window->lblSong()->text();
    ASSERT_TRUE(waitFor([&] { return window->lblSong()->text() != firstTitle; }, 8000))
            << "the title follows the stream";
    EXPECT_NE(window->lblProgress()->text(), QStringLiteral("0%"));

    // A second play while connecting gives the first connection up: one error only,
    // for the connection wanted last.
    play(4);
    window->MyButton2_Click(); // as a double click in the list would, while connecting
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }, 5000))
            << "the silent server times out";
    QTest::qWait(300);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(window->lblName()->text(), QStringLiteral("Keine Wiedergabe möglich!"));
    EXPECT_TRUE(window->MyButton2()->isVisibleTo(window.get()));
}

TEST_F(PlayerWindowTest, StopOrAnotherStationEndsAConnectionAtOnce)
{
    // A server that sends a byte every few seconds: the connection stays "verbinde...".
    server.route("/trickle", [](const auto &, auto &c) {
        while (!c.stopping() && c.send("I")) {
            for (int i = 0; i < 50 && !c.stopping(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    StationDatabase(window->paths().DbPath)
            .updateStation(4, { { StationDatabase::Field::SenderUrl, url("/trickle") } });
    play(4);
    ASSERT_TRUE(waitFor(
            [&] { return window->lblName()->text() == QStringLiteral("verbinde..."); }, 2000));
    ASSERT_TRUE(window->btnStop()->isVisibleTo(window.get())) << "stop can be pressed";
    window->btnStop()->click();
    EXPECT_FALSE(window->player()->isConnecting()) << "ended at once";
    EXPECT_TRUE(window->MyButton2()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->MyButton2()->isEnabled());
    EXPECT_EQ(window->lblName()->text(), QStringLiteral("Stumm"));
    QTest::qWait(2500); // past the connection's time-out
    EXPECT_TRUE(messages.isEmpty()) << "nothing comes of the stopped connection";
    EXPECT_EQ(window->lblName()->text(), QStringLiteral("Stumm"));

    // Another station while connecting: it plays, and nothing of the first comes.
    play(4);
    ASSERT_TRUE(waitFor(
            [&] { return window->lblName()->text() == QStringLiteral("verbinde..."); }, 2000));
    window->LoadStation(1);
    window->MyButton2_Click(); // a double click in the list
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    EXPECT_EQ(window->lblName()->text(), QStringLiteral("Lokalradio"));
    QTest::qWait(2500);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(playing());
    EXPECT_TRUE(waitFor([] { return audio::StreamCount() == 1; }, 3000)) << audio::StreamCount();
}

TEST_F(PlayerWindowTest, StopClosesTheStationsConnection)
{
    auto closed = std::make_shared<std::atomic<bool>>(false);
    server.route("/endless", [this, closed](const auto &, auto &c) {
        c.send(test::responseHead("ICY 200 OK", { "content-type: audio/mpeg" }));
        while (!c.stopping() && c.send(mp3)) {
        }
        closed->store(!c.stopping()); // the player hung up
    });
    StationDatabase(window->paths().DbPath)
            .updateStation(4, { { StationDatabase::Field::SenderUrl, url("/endless") } });
    play(4);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    window->btnStop()->click();
    EXPECT_TRUE(waitFor([&] { return closed->load(); }, 5000)) << "the connection is closed";
    EXPECT_TRUE(waitFor([] { return audio::StreamCount() == 0; }, 3000)) << audio::StreamCount();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_NE(window->lblName()->text(), QStringLiteral("Keine Wiedergabe"));
}

TEST_F(PlayerWindowTest, RefusedConnectionStopAndEndOfStream)
{
    play(5);
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }, 5000));
    EXPECT_EQ(messages[0].title, QStringLiteral("Fehler!"));
    EXPECT_EQ(messages[0].buttons, 48);
    EXPECT_EQ(messages[0].text,
            QStringLiteral("Momentan kann keine Verbindung mit diesem Sender aufgebaut werden!"));
    EXPECT_TRUE(messages[0].detail.startsWith(QStringLiteral("Fehlercode: "))) << messages[0].detail.toStdString();
    EXPECT_EQ(window->lblName()->text(), QStringLiteral("Keine Wiedergabe möglich!"));
    EXPECT_FALSE(window->btnRecord()->isEnabled());

    play(2);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    EXPECT_EQ(window->Knob2()->value(), 30) << "the station's attenuation";
    float volume = 0;
    ASSERT_TRUE(audio::ChannelGetAttribute(
            window->player()->PlayChannel(), audio::ATTRIB_VOL, &volume));
    EXPECT_FLOAT_EQ(volume, 0.30f);
    window->btnStop()->click();
    EXPECT_EQ(audio::ChannelIsActive(window->player()->PlayChannel()), audio::ACTIVE_STOPPED);
    EXPECT_TRUE(window->MyButton2()->isVisibleTo(window.get()));

    play(3);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    ASSERT_TRUE(waitFor(
            [&] { return window->lblName()->text() == QStringLiteral("Keine Wiedergabe"); }, 8000))
            << "the end of the stream";
    EXPECT_TRUE(window->MyButton2()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->lblSong()->text().isEmpty());
}

TEST_F(PlayerWindowTest, MeterGaugeAndClockRunOnlyWhereTheyCanBeSeen)
{
    QTest::qWait(50); // the window's own start-up settles
    EXPECT_FALSE(window->Timer1().isActive()) << "nothing plays: no meter";
    EXPECT_FALSE(window->tmrProgress().isActive()) << "nothing played yet: no gauge";

    play(1);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return window->picVUMeter(1)->barHeight() > 0; }, 3000));
    EXPECT_TRUE(window->tmrProgress().isActive());

    EXPECT_TRUE(window->Timer2().isActive()) << "the clock runs while the window is seen";

    window->showMinimized();
    EXPECT_TRUE(waitFor(
            [&] {
                return !window->Timer1().isActive() && !window->tmrProgress().isActive()
                        && !window->Timer2().isActive();
            },
            2000))
            << "nobody sees them";
    window->lblZeit()->setText(QString()); // shows the time again once seen
    window->showNormal();
    EXPECT_TRUE(waitFor(
            [&] {
                return window->Timer1().isActive() && window->tmrProgress().isActive()
                        && window->Timer2().isActive();
            },
            2000))
            << "seen again while playing";
    EXPECT_FALSE(window->lblZeit()->text().isEmpty()) << "at once, not a second later";
    EXPECT_TRUE(waitFor([&] { return window->picVUMeter(0)->barHeight() > 0; }, 3000));

    window->btnStop()->click();
    EXPECT_TRUE(waitFor([&] { return !window->Timer1().isActive(); }, 2000));
    EXPECT_EQ(window->picVUMeter(0)->barHeight(), 0) << "the last tick cleared the bars";
    EXPECT_EQ(window->picVUMeter(1)->barHeight(), 0);
    EXPECT_TRUE(waitFor([&] { return !window->tmrProgress().isActive(); }, 15000))
            << "the gauge stops once the stopped stream's buffer stands still";
    EXPECT_NE(window->lblProgress()->text(), QStringLiteral("0%")) << "and shows where it stood";

    play(1); // and everything runs again
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    EXPECT_TRUE(window->Timer1().isActive());
    EXPECT_TRUE(window->tmrProgress().isActive());
}

TEST_F(PlayerWindowTest, WithoutServerTagsTheListNameStands)
{
    play(1);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    ASSERT_EQ(window->lblGenre()->text(), QStringLiteral("Test"));
    play(3); // a plain HTTP server: no icy-name, no icy-br, no icy-genre
    ASSERT_TRUE(waitFor(
            [&] { return playing() && window->lblName()->text() == QStringLiteral("Kurz"); },
            5000));
    EXPECT_TRUE(window->lblBPS()->text().isEmpty()) << "no rate known: no status line as a rate";
    EXPECT_EQ(window->lblGenre()->text(), QStringLiteral("Klassik"))
            << "the list's genre, not the previous station's";
}

TEST_F(PlayerWindowTest, AKnobTurnWhileConnectingIsWhatTheStreamPlaysAt)
{
    play(6);
    ASSERT_EQ(window->Knob2()->value(), 50);
    ASSERT_TRUE(waitFor(
            [&] { return window->lblName()->text() == QStringLiteral("verbinde..."); }, 2000));
    window->Knob2()->setValue(70);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    float volume = 0;
    ASSERT_TRUE(audio::ChannelGetAttribute(
            window->player()->PlayChannel(), audio::ATTRIB_VOL, &volume));
    EXPECT_FLOAT_EQ(volume, 0.70f);
}

TEST_F(PlayerWindowTest, APlayWhileBufferingStopsTheBufferingAtOnce)
{
    play(7);
    ASSERT_TRUE(waitFor(
            [&] {
                return window->player()->tmrZarAriduActive()
                        && window->lblName()->text().startsWith(QStringLiteral("puffern... "));
            },
            5000));
    play(1);
    // Before the worker frees the buffering stream, whose tags the tick reads.
    EXPECT_FALSE(window->player()->tmrZarAriduActive());
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    EXPECT_EQ(window->lblName()->text(), QStringLiteral("Lokalradio"));
}

TEST_F(PlayerWindowTest, KnobTurnsAreSavedOnceAndTheBoosterReachesTheStream)
{
    frmStatus::setCloseInterval(100);
    play(1);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    EXPECT_FALSE(window->volume()->savePending()) << "the program's own knob setting is no turn";
    window->volume()->setSaveInterval(300);
    for (int i = 0; i < 3; ++i) {
        window->Knob2()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QTest::qWait(20);
    }
    EXPECT_TRUE(window->volume()->savePending());
    ASSERT_TRUE(waitFor([&] { return !window->volume()->savePending(); }, 2000));
    StationDatabase db(window->paths().DbPath);
    EXPECT_FLOAT_EQ(db.loadStation(1)->Absenkung, float(window->Knob2()->value()));
    EXPECT_EQ(window->Knob2()->value(), 53);
    ASSERT_TRUE(frmStatus::current());
    EXPECT_EQ(frmStatus::current()->text(), QStringLiteral("\nVolume Sender 53 % gespeichert"));

    ASSERT_FALSE(window->boosterOn());
    window->Command1()->click();
    EXPECT_TRUE(window->boosterOn());
    const float centres[3] = { 125, 1000, 12000 };
    const float gains[3] = { 4, -2, 8 };
    for (int band = 0; band < 3; ++band) {
        audio::DX8_PARAMEQ p {};
        ASSERT_TRUE(audio::FXGetParameters(window->player()->eqHandle(band), &p));
        EXPECT_FLOAT_EQ(p.fGain, gains[band]);
        EXPECT_FLOAT_EQ(p.fCenter, centres[band]);
    }
    window->Command1()->click();
    audio::DX8_PARAMEQ p {};
    ASSERT_TRUE(audio::FXGetParameters(window->player()->eqHandle(2), &p));
    EXPECT_FLOAT_EQ(p.fGain, 0);
    frmStatus::setCloseInterval(frmStatus::kCloseAfterMs);
}

// The audio bytes of the stream from the block after metadata block `from` up to the
// block after `to`, from the first frame header on.
QByteArray titleBytes(
        const std::string &audio, std::size_t from, std::size_t to, RecordFormat format)
{
    const QByteArray all = QByteArray::fromStdString(audio);
    const QByteArray span =
            all.mid(qsizetype((from + 1) * kMetaint), qsizetype((to - from) * kMetaint));
    const auto at = findFrameStart(reinterpret_cast<const unsigned char *>(span.constData()),
            std::size_t(span.size()), &format);
    return at < 0 ? QByteArray() : span.mid(at);
}

// The frames of a finished recording as the stream carried them: an MP3 file without
// its tag, an .m4a file's AAC frames with ADTS headers again (as ffmpeg writes them,
// which is how the test streams were made).
QByteArray recordedFrames(const QString &path, RecordFormat format)
{
    if (format == RecordFormat::Aac) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                        QStringLiteral("-i"), path, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-f"), QStringLiteral("adts"), QStringLiteral("-") });
        return p.waitForFinished(30000) && p.exitCode() == 0 ? p.readAllStandardOutput()
                                                             : QByteArray();
    }
    QFile f(path);
    QByteArray b = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (b.startsWith("ID3") && b.size() >= 10) {
        const auto at = [&b](int i) { return qint64(quint8(b.at(i)) & 0x7F); };
        b.remove(0, 10 + ((at(6) << 21) | (at(7) << 14) | (at(8) << 7) | at(9)));
    }
    return b;
}

void recordTwoTitles(frmZarAridu &window, qint16 nr, const std::string &audio, RecordFormat format,
        const char *extension, const QString &station)
{
    window.LoadStation(nr);
    window.MyButton2()->click();
    auto playing = [&] {
        return audio::ChannelIsActive(window.player()->PlayChannel()) == audio::ACTIVE_PLAYING;
    };
    QElapsedTimer timer;
    timer.start();
    while (!playing() && timer.elapsed() < 5000)
        QTest::qWait(10);
    ASSERT_TRUE(playing());
    // The titles that passed while connecting came before the recorder could follow
    // them; from the next title change on it has each from its start. "Aufnahme" is
    // pressed within such a title.
    const QString seen = window.recorder()->LastTitle();
    while (window.recorder()->LastTitle() == seen && timer.elapsed() < 10000)
        QTest::qWait(10);
    QTest::qWait(300);
    window.btnRecord()->click();
    EXPECT_TRUE(window.player()->indicatorRed());
    // The title being recorded when recording starts began before it, but its bytes
    // since its start were kept: its file is whole too, as are the next two.
    const QString current = window.recorder()->LastTitle();
    std::size_t first = 0;
    while (QString::fromStdString(titleText(first)) != current && first < 100)
        ++first;
    ASSERT_LT(first, 100u) << current.toStdString();
    const QString last = QString::fromStdString(titleText(first + 3));
    while (window.recorder()->LastTitle() != last && timer.elapsed() < 20000)
        QTest::qWait(20);
    ASSERT_EQ(window.recorder()->LastTitle(), last);
    window.btnStop()->click();
    EXPECT_FALSE(window.recorder()->RecordingActive()) << "stopping ends the recording";
    window.recorder()->waitForFinishedFiles(); // tagged, and AAC made .m4a

    const QDir folder(window.paths().RecordFolder);
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    for (std::size_t n = first; n <= first + 2; ++n) {
        const QString cleaned = CleanFileName(QString::fromStdString(titleText(n)));
        const QStringList named = files.filter(QLatin1Char('#') + cleaned + QLatin1Char('.'));
        ASSERT_EQ(named.size(), 1)
                << cleaned.toStdString() << " in " << files.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Kestrune#\\d{12}#")
                + QRegularExpression::escape(cleaned)
                + QRegularExpression::escape(QString::fromLatin1(extension)) + QLatin1Char('$'))
                            .match(named[0])
                            .hasMatch())
                << named[0].toStdString();
        const QByteArray expected = titleBytes(audio, 4 * n, 4 * n + 4, format);
        const QByteArray got = recordedFrames(folder.filePath(named[0]), format);
        if (format == RecordFormat::Mp3) {
            EXPECT_EQ(got, expected)
                    << "exactly the bytes between two title changes, from a frame header on";
        } else {
            // The .m4a file holds the whole frames: the one the title change cut off is
            // left out.
            EXPECT_TRUE(expected.startsWith(got) && expected.size() - got.size() < 2048)
                    << got.size() << " of " << expected.size() << " bytes";
        }
        // The tags name the title as the stream did (no " - ": no artist) and the
        // station as the list does.
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                        QStringLiteral("format_tags"), QStringLiteral("-of"),
                        QStringLiteral("default=noprint_wrappers=1"), folder.filePath(named[0]) });
        ASSERT_TRUE(probe.waitForFinished(30000));
        const QStringList tags = QString::fromUtf8(probe.readAllStandardOutput())
                                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_TRUE(tags.contains(QStringLiteral("TAG:title=")
                + QString::fromStdString(titleText(n))))
                << tags.join(QLatin1Char('|')).toStdString();
        const QString stationTag = format == RecordFormat::Mp3 ? QStringLiteral("TAG:TRSN=")
                                                                : QStringLiteral("TAG:RADIOSTATION=");
        EXPECT_TRUE(tags.contains(stationTag + station))
                << tags.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(PlayerWindowTest, RecordsOneFilePerTitleExactly)
{
    recordTwoTitles(*window, 1, mp3, RecordFormat::Mp3, ".mp3", QStringLiteral("MP3 aus der Liste"));
}

TEST_F(PlayerWindowTest, RecordsAacStreamsIntoM4aFiles)
{
    recordTwoTitles(*window, 2, aac, RecordFormat::Aac, ".m4a", QStringLiteral("AAC"));
}

TEST_F(PlayerWindowTest, AFullDiskStopsRecordingWithAMessageAndPlaysOn)
{
    play(1);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    const QDir folder(window->paths().RecordFolder);
    auto bytesRecorded = [&] {
        qint64 sum = 0;
        for (const QFileInfo &f : folder.entryInfoList(QDir::Files))
            sum += f.size();
        return sum;
    };
    {
        FileSizeLimit limit(0); // no file may grow: the disk is full
        ASSERT_TRUE(limit.ok());
        window->btnRecord()->click();
        ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }, 10000));
        EXPECT_EQ(messages[0].text,
                QStringLiteral("Aufnahme gestoppt: Auf dem Datenträger ist kein Platz mehr."));
        EXPECT_FALSE(window->btnRecord()->isChecked());
        EXPECT_FALSE(window->recorder()->RecordingActive());
        EXPECT_FALSE(window->player()->indicatorRed());
        EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty()) << "no file of 0 bytes stays";
    }
    EXPECT_TRUE(playing()) << "the station plays on";
    // Room again: switched on, the recording grows.
    window->btnRecord()->click();
    ASSERT_TRUE(waitFor([&] { return bytesRecorded() > 0; }, 10000));
    EXPECT_EQ(messages.size(), 1);
    window->btnStop()->click();
}

} // namespace

TEST_F(PlayerWindowTest, AFailedPlayLeavesNoTextOfTheServerOrTheStationBefore)
{
    // A server that answers like a station and then sends no sound at all.
    server.route("/garbage", [](const auto &, auto &c) {
        c.send(test::responseHead("HTTP/1.0 200 OK", { "Content-Type: audio/mpeg" }));
        c.send(std::string(256 * 1024, 'x'));
    });
    play(1);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    ASSERT_EQ(window->lblGenre()->text(), QStringLiteral("Test"));

    StationDatabase(window->paths().DbPath)
            .updateStation(4, { { StationDatabase::Field::SenderUrl, url("/garbage") } });
    play(4);
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }, 8000)) << "the play fails";
    EXPECT_EQ(window->lblName()->text(), QStringLiteral("Keine Wiedergabe möglich!"));
    EXPECT_EQ(window->lblBPS()->text(), QString()) << "not the server's status line";
    EXPECT_EQ(window->lblGenre()->text(), QString()) << "not the station before's genre";
}
