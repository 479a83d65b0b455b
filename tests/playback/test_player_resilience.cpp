// The player through the real main window (offscreen) when the network misbehaves: a
// station that drops the connection and comes back, one that stays down, the ways to
// end a reconnection, and many quick station switches. Against a stream server of our
// own on 127.0.0.1 and the test command's PulseAudio null sink.
#include "../audio/FixtureServer.h"
#include "../audio/SinkRecorder.h"
#include "../audio/TestMedia.h"
#include "Audio.h"
#include "DesktopIntegration.h"
#include "FixtureDb.h"
#include "FrameHeader.h"
#include "MessageBox.h"
#include "PlannedRecordings.h"
#include "PlannedRecordingsControl.h"
#include "Player.h"
#include "PlayerWindowFixture.h"
#include "Recorder.h"
#include "RecordingPlanStore.h"
#include "TrayIcon.h"
#include "UserSettings.h"
#include "frmZarAridu.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// Texts in failure messages as text.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr std::size_t kMetaint = 8000; // half a second at 128 kbit/s
const QString kBefore = QStringLiteral("Vor dem Abbruch");
const QString kAfter = QStringLiteral("Nach dem Abbruch");

QString attemptText(int n)
{
    return QStringLiteral("Verbindung unterbrochen – neuer Versuch %1 von 5 ...").arg(n);
}

// The ICY blocks of a tone: `metaint` audio bytes and a metadata block each.
std::vector<std::string> icyBlocks(
        const std::string &audio, const std::function<std::string(std::size_t)> &title)
{
    return test::icyBlocks(audio, kMetaint, title);
}

std::string icyHead()
{
    return test::responseHead("ICY 200 OK",
            { "icy-name: Lokalradio", "icy-br: 128", "content-type: audio/mpeg",
                    "icy-metaint: " + std::to_string(kMetaint) });
}

// Eight blocks at once, then one every half second, until `until` says stop (then the
// connection closes) or the blocks run out (then it holds).
void serveLive(test::FixtureServer::Connection &c, const std::vector<std::string> &blocks,
        const std::function<bool()> &until)
{
    test::serveLive(c, icyHead(), blocks, until);
}

class PlayerResilienceTest : public PlayerWindowFixture {
protected:
    void SetUp() override
    {
        if (qgetenv("KESTRUNE_TEST_PULSE") != "1")
            GTEST_SKIP() << "needs the test command's sound server";
        low = test::toneMp3(440, 20);
        high = test::toneMp3(880, 20);
        // The first connection: 440 Hz, one title, until the test drops it. The next
        // ones: 880 Hz, the same title for two seconds, then another; or 503.
        server.route("/flaky", [this](const auto &, auto &c) {
            if (connections++ == 0) {
                serveLive(c,
                        icyBlocks(low,
                                [](std::size_t) {
                                    return "StreamTitle='" + kBefore.toStdString() + "';";
                                }),
                        [this] { return dropNow.load(); });
                return;
            }
            if (staysDown) {
                c.send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            serveLive(c,
                    icyBlocks(high,
                            [](std::size_t i) {
                                return "StreamTitle='" + (i < 4 ? kBefore : kAfter).toStdString()
                                        + "';";
                            }),
                    [] { return false; });
        });
        server.route("/mp3", [this](const auto &, auto &c) {
            serveLive(c,
                    icyBlocks(low, [](std::size_t) { return std::string("StreamTitle='Immer';"); }),
                    [] { return false; });
        });
        server.route("/late", [this](const auto &, auto &c) { // connects slowly
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            serveLive(c, icyBlocks(low, [](std::size_t) { return std::string(); }),
                    [] { return false; });
        });
        server.route("/trickle", [this](const auto &, auto &c) { // buffers for long
            c.send(test::responseHead("ICY 200 OK", { "icy-br: 128", "content-type: audio/mpeg" }));
            c.send(std::string_view(low).substr(0, 8000));
            c.sendPaced(std::string_view(low).substr(8000), 500, std::chrono::milliseconds(100));
        });

        auto station = [this](int nr, const char *name, const char *path) {
            return FixtureStation { nr, QString::fromUtf8(name), url(path), QStringLiteral("Pop"),
                QStringLiteral("128") };
        };
        startWindow({ station(1, "Wackelig", "/flaky"), station(2, "Fest", "/mp3"),
                station(3, "Spät", "/late"), station(4, "Tröpfelnd", "/trickle") });
    }

    void TearDown() override
    {
        dropNow = true;
        PlayerWindowFixture::TearDown();
        audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 1000);
    }

    // Records every text lblName shows into `names` while waiting.
    bool waitFor(const std::function<bool()> &done, int ms)
    {
        return PlayerWindowFixture::waitFor(done, ms, &names);
    }

    // Plays the flaky station; the test drops its first connection (dropNow).
    void playFlaky()
    {
        play(1);
        ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
        ASSERT_EQ(window->lblName()->text(), QStringLiteral("Lokalradio"));
        ASSERT_EQ(window->lblSong()->text(), kBefore);
    }

    std::string low, high;
    std::atomic<int> connections { 0 };
    std::atomic<bool> dropNow { false };
    std::atomic<bool> staysDown { false };
    QStringList names; // what lblName showed, in order
};

// What ffmpeg says when it decodes the file's frames from start to end: nothing for a
// clean file. A title's file ends exactly where the next title begins, as a rule inside
// a frame, and ffmpeg may call that last frame broken; it is left out here.
QString decodeErrors(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + file;
    QByteArray bytes = in.readAll();
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype at = 0; at < bytes.size();) {
        const int length =
                frameLength(data + at, std::size_t(bytes.size() - at), RecordFormat::Mp3);
        if (length < 0 || (length > 0 && at + length > bytes.size())) {
            bytes.truncate(at); // the last frame, cut off
            break;
        }
        if (length == 0)
            break; // out of step with the frames: all of it goes to ffmpeg
        at += length;
    }
    QTemporaryDir dir;
    QFile frames(dir.filePath(QStringLiteral("frames.mp3")));
    if (!frames.open(QIODevice::WriteOnly) || frames.write(bytes) != bytes.size())
        return QStringLiteral("cannot write a copy");
    frames.close();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
            { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                    QStringLiteral("-i"), frames.fileName(), QStringLiteral("-f"),
                    QStringLiteral("null"), QStringLiteral("-") });
    if (!ffmpeg.waitForFinished(30000))
        return QStringLiteral("ffmpeg did not finish");
    return QString::fromLocal8Bit(ffmpeg.readAllStandardError() + ffmpeg.readAllStandardOutput())
            + (ffmpeg.exitCode() != 0 ? QStringLiteral("exit code %1").arg(ffmpeg.exitCode())
                                      : QString());
}

// The file decoded to mono samples at 44.1 kHz.
std::vector<float> decodeSamples(const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
            { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                    QStringLiteral("-i"), file, QStringLiteral("-ac"), QStringLiteral("1"),
                    QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-f"),
                    QStringLiteral("s16le"), QStringLiteral("-") });
    ffmpeg.waitForFinished(30000);
    const QByteArray pcm = ffmpeg.readAllStandardOutput();
    std::vector<float> out(std::size_t(pcm.size() / 2));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = reinterpret_cast<const qint16 *>(pcm.constData())[i] / 32768.f;
    return out;
}

double frequencyOf(const std::vector<float> &samples, std::size_t from, std::size_t count)
{
    if (from + count > samples.size())
        return 0;
    return test::toneFrequency(std::vector<float>(samples.begin() + std::ptrdiff_t(from),
            samples.begin() + std::ptrdiff_t(from + count)));
}

TEST_F(PlayerResilienceTest, ADroppedStationPlaysOnAndItsRecordingStaysWhole)
{
    test::SinkRecorder sink;
    ASSERT_TRUE(sink.running());
    playFlaky();
    window->btnRecord()->click();
    const QDir folder(window->paths().RecordFolder);
    ASSERT_TRUE(waitFor([&] { return folder.entryList(QDir::Files).size() == 1; }, 5000));
    QTest::qWait(1500); // a little of the first connection in the file

    const std::size_t dropFrame = sink.frames();
    dropNow = true;
    ASSERT_TRUE(waitFor([&] { return window->lblName()->text() == attemptText(1); }, 5000));
    EXPECT_EQ(window->lblSong()->text(), kBefore) << "the title stays";
    EXPECT_TRUE(window->btnStop()->isVisibleTo(window.get()));
    ASSERT_TRUE(waitFor(
            [&] { return window->lblName()->text() == QStringLiteral("Lokalradio"); }, 5000))
            << names.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(waitFor([&] { return window->lblSong()->text() == kAfter; }, 10000));

    // The sound goes on through the same volume: the second connection's tone is heard,
    // and no second of silence longer than 3 s lay between.
    const auto heard = [&](double hz) {
        const std::size_t end = sink.frames();
        return end > dropFrame + test::SinkRecorder::ms(300)
                && std::abs(test::toneFrequency(sink.left(end - test::SinkRecorder::ms(300), end))
                           - hz)
                < 20;
    };
    ASSERT_TRUE(waitFor([&] { return heard(880); }, 10000));
    EXPECT_EQ(
            test::countDropouts(sink.left(dropFrame, sink.frames()), test::SinkRecorder::ms(3000)),
            0);
    float volume = 0;
    ASSERT_TRUE(audio::ChannelGetAttribute(
            window->player()->PlayChannel(), audio::ATTRIB_VOL, &volume));
    EXPECT_FLOAT_EQ(volume, 0.5f);
    EXPECT_EQ(connections.load(), 2);

    QTest::qWait(1000); // some of the next title
    window->btnStop()->click();
    window->recorder()->waitForFinishedFiles(); // the closed files are tagged by now
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(',')).toStdString();
    const QString before = folder.filePath(files.filter(kBefore).value(0));
    const QString after = folder.filePath(files.filter(kAfter).value(0));
    EXPECT_EQ(decodeErrors(before), QString()) << "the file bridges the gap cleanly";
    EXPECT_EQ(decodeErrors(after), QString());
    const std::vector<float> samples = decodeSamples(before);
    const std::size_t piece = test::SinkRecorder::ms(200);
    ASSERT_GT(samples.size(), 4 * piece);
    EXPECT_NEAR(frequencyOf(samples, piece, piece), 440, 20) << "the first connection";
    EXPECT_NEAR(frequencyOf(samples, samples.size() - 2 * piece, piece), 880, 20)
            << "then the second, same file";
}

TEST_F(PlayerResilienceTest, AStationThatStaysDownGetsFiveAttemptsThenEnds)
{
    audio::SetConfig(
            audio::CONFIG_NET_RECONNECT_DELAY, 50); // 50 ms to 800 ms instead of 1 s to 16 s
    staysDown = true;
    playFlaky();
    dropNow = true;
    ASSERT_TRUE(
            waitFor([&] { return window->lblName()->text() == QStringLiteral("Keine Wiedergabe"); },
                    20000));
    QStringList attempts = names.filter(QStringLiteral("Verbindung unterbrochen"));
    EXPECT_EQ(attempts,
            QStringList({ attemptText(1), attemptText(2), attemptText(3), attemptText(4),
                    attemptText(5) }));
    EXPECT_EQ(connections.load(), 6);
    EXPECT_TRUE(window->MyButton2()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->lblSong()->text().isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << "the end of a stream is no error box";
}

// Every way to end a reconnection ends it during its wait, before the first attempt.
enum class End { Stop, NewStation, SwitchOff, Close };

const char *name(End e)
{
    switch (e) {
    case End::Stop: return "Stop";
    case End::NewStation: return "NewStation";
    case End::SwitchOff: return "SwitchOff";
    case End::Close: return "Close";
    }
    return "";
}

void PrintTo(End e, std::ostream *os)
{
    *os << name(e);
}

class EndingAReconnection : public PlayerResilienceTest,
                            public ::testing::WithParamInterface<End> { };

TEST_P(EndingAReconnection, LeavesTheServerAlone)
{
    audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 1500);
    playFlaky();
    dropNow = true;
    ASSERT_TRUE(waitFor([&] { return window->lblName()->text() == attemptText(1); }, 5000));
    switch (GetParam()) {
    case End::Stop:
        window->btnStop()->click();
        EXPECT_EQ(window->lblName()->text(), QStringLiteral("Lokalradio"));
        EXPECT_TRUE(window->MyButton2()->isVisibleTo(window.get()));
        break;
    case End::NewStation:
        play(2);
        ASSERT_TRUE(waitFor(
                [&] { return playing() && window->lblSong()->text() == QStringLiteral("Immer"); },
                5000));
        break;
    case End::SwitchOff: {
        // As the menu entry does.
        window->actReconnect()->trigger();
        EXPECT_FALSE(window->actReconnect()->isChecked());
        ASSERT_TRUE(waitFor(
                [&] { return window->lblName()->text() == QStringLiteral("Keine Wiedergabe"); },
                10000))
                << "the sound buffered before the drop plays out, then the end";
        break;
    }
    case End::Close:
        window->close();
        EXPECT_EQ(audio::StreamCount(), 0u);
        break;
    }
    QTest::qWait(2000); // past the first attempt's time
    EXPECT_EQ(connections.load(), 1);
    if (GetParam() == End::SwitchOff) {
        window->close(); // the settings are written when the window closes
        EXPECT_EQ(store->value(QStringLiteral("Allgemein/NeuVerbinden")).toString(),
                QStringLiteral("0"))
                << "kept in the settings";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingAReconnection,
        ::testing::Values(End::Stop, End::NewStation, End::SwitchOff, End::Close),
        [](const auto &p) { return std::string(name(p.param)); });

TEST_F(PlayerResilienceTest, TheMenuEntryIsOnByDefault)
{
    ASSERT_TRUE(window->actReconnect());
    EXPECT_TRUE(window->windowMenu()->actions().contains(window->actReconnect()));
    EXPECT_EQ(window->actReconnect()->text(), QStringLiteral("Automatisch neu verbinden"));
    EXPECT_TRUE(window->actReconnect()->isCheckable());
    EXPECT_TRUE(window->actReconnect()->isChecked());
    EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_RECONNECT), 5u);
    window->actReconnect()->trigger();
    EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_RECONNECT), 0u);
}

// 300 presses of play: on a station that is still connecting, on one that is
// buffering and on one that plays; each replaces what was there at once. No stream may
// be left over, and nothing of a replaced connection may reach the user.
TEST_F(PlayerResilienceTest, ManyQuickSwitchesLeaveNoStreamBehind)
{
    // The play handler, as a click or a double click in the list calls it.
    const auto press = [&](qint16 nr) {
        window->LoadStation(nr);
        window->MyButton2_Click();
    };
    int presses = 0;
    int duringConnecting = 0, duringBuffering = 0;
    for (int i = 0; presses < 300; ++i) {
        switch (i % 3) {
        case 0: // a slow connection, and play again while it connects
            press(3);
            ++presses;
            if (window->player()->isConnecting()) {
                press(4);
                ++presses;
                ++duringConnecting;
            }
            break;
        case 1: // the next press comes while this one buffers
            press(4);
            ++presses;
            if (waitFor([&] { return window->player()->tmrZarAriduActive(); }, 3000))
                ++duringBuffering;
            break;
        case 2:
            press(2);
            ++presses;
            break;
        }
        waitFor([&] { return !window->player()->isConnecting(); }, 3000);
    }
    EXPECT_GE(duringConnecting, 50);
    EXPECT_GE(duringBuffering, 50);
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_TRUE(waitFor([&] { return playing() || window->player()->tmrZarAriduActive(); }, 5000));
    EXPECT_TRUE(waitFor([] { return audio::StreamCount() <= 1; }, 5000)) << audio::StreamCount();
    window->close();
    EXPECT_EQ(audio::StreamCount(), 0u);
}

// A planned recording runs beside the player without a sound of its own, shows its red
// mark with the remaining time in the window and the tray's tooltip, and ends when its
// plan is removed.
TEST_F(PlayerResilienceTest, APlannedRecordingIsNotHeardAndShowsItsMark)
{
    test::SinkRecorder sink;
    ASSERT_TRUE(sink.running());
    const QDateTime start = QDateTime::currentDateTime().addSecs(-120);
    PlannedRecording plan;
    plan.stationNr = 2;
    plan.stationName = QStringLiteral("Fest");
    plan.start = QDateTime(start.date(), QTime(start.time().hour(), start.time().minute()));
    plan.minutes = 30;
    plan.byTitle = false;
    RecordingPlanStore planStore(window->paths().DbPath);
    const std::optional<qint64> id = planStore.add(plan);
    ASSERT_TRUE(id.has_value()) << planStore.lastError().toStdString();
    PlannedRecordingsControl *planned = window->plannedRecordings();
    ASSERT_TRUE(planned->planAction()->isEnabled());
    planned->recordings()->reload();
    ASSERT_TRUE(waitFor(
            [&] {
                const auto active = planned->recordings()->active();
                return active.size() == 1
                        && active.front().state == PlannedRecordingRun::State::Recording;
            },
            5000));
    EXPECT_TRUE(planned->mark()->isVisibleTo(window.get()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^● 0:2[789]$"))
                        .match(planned->mark()->text())
                        .hasMatch())
            << planned->mark()->text().toStdString();
    EXPECT_TRUE(waitFor(
            [&] {
                return window->desktop()->tray()->toolTip().contains(
                        QStringLiteral("\n● Aufnahme: Fest, noch 0:2"));
            },
            2000))
            << window->desktop()->tray()->toolTip().toStdString();

    // Nothing plays: the recording grows, and nothing is heard.
    const QDir folder(window->paths().RecordFolder);
    const auto recorded = [&] {
        const QStringList files = folder.entryList(QDir::Files);
        return files.size() == 1 ? QFileInfo(folder.filePath(files.front())).size() : qint64(0);
    };
    const std::size_t quietFrom = sink.frames();
    ASSERT_TRUE(waitFor([&] { return recorded() > 3 * qint64(kMetaint); }, 5000));
    QTest::qWait(1000);
    EXPECT_EQ(sink.firstSound(quietFrom), std::string::npos) << "recorded without sound";

    // The same station played meanwhile is heard; the recording goes on beside it.
    const std::size_t heardFrom = sink.frames();
    play(2);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return sink.firstSound(heardFrom) != std::string::npos; }, 5000));
    const qint64 before = recorded();
    ASSERT_TRUE(waitFor([&] { return recorded() > before + qint64(kMetaint); }, 5000));

    // The plan removed: the recording ends, its file is kept, the mark goes.
    ASSERT_TRUE(planStore.remove(*id));
    planned->recordings()->reload();
    EXPECT_TRUE(planned->recordings()->active().isEmpty());
    EXPECT_FALSE(planned->mark()->isVisibleTo(window.get()));
    EXPECT_EQ(folder.entryList(QDir::Files),
            QStringList {
                    QStringLiteral("Kestrune#%1#Fest - Aufnahme %2 Uhr.mp3")
                            .arg(plan.start.toString(QStringLiteral("ddMMyyHHmmss")),
                                    plan.start.toString(QStringLiteral("dd.MM.yyyy, HH.mm"))) });
}

} // namespace
