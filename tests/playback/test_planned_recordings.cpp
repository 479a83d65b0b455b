// Planned recordings as they run: the schedule on a simulated clock, the recordings on
// real streams from our stream server on 127.0.0.1, recorded without sound (the
// engine's no-sound output), and the files they leave in the folder.

#include "../audio/FixtureServer.h"
#include "../audio/TestMedia.h"
#include "Audio.h"
#include "FixtureDb.h"
#include "PlannedRecordings.h"
#include "RecordingPlanStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;

// Texts in failure messages as text.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// icyHead announces this as icy-metaint, so it is also the size of one audio block between
// metadata blocks. The tests measure files in these blocks, for example four blocks for one title.
constexpr std::size_t kMetaint = 8000; // half a second at 128 kbit/s

// December 2026: the 14th is a Monday.
QDateTime at(int day, int hour, int minute = 0)
{
    // Seconds are always zero. For example, at(14, 20, 30) is 20:30 on the 14th.
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

// The head of a live ICY answer: station name, 128 kbit/s, MP3 content and the metadata interval
// the blocks are cut at.
std::string icyHead(const char *name)
{
    return test::responseHead("ICY 200 OK",
            { std::string("icy-name: ") + name, "icy-br: 128", "content-type: audio/mpeg",
                    "icy-metaint: " + std::to_string(kMetaint) });
}

// The bytes of the ID3v2 tag a finished recording begins with (0: none).
qsizetype id3v2Size(const QByteArray &file)
{
    // An ID3v2 header has ten bytes: "ID3", two version bytes, one flag byte, then four size
    // bytes.
    if (file.size() < 10 || !file.startsWith("ID3"))
        return 0;
    qsizetype size = 0;
    // Each size byte holds 7 bits. For example, bytes 00 00 02 01 give (2 << 7) | 1 = 257, so the
    // tag takes 10 + 257 = 267 bytes. The size does not count the header, hence the 10.
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (quint8(file[i]) & 0x7F);
    return 10 + size;
}

class PlannedRecordingsTest : public ::testing::Test {
protected:
    // The engine is set up once for the whole suite. ERROR_ALREADY is accepted so that an earlier
    // suite in the same process may already have initialised it.
    static void SetUpTestSuite()
    {
        // Recorded, not heard: the no-sound output consumes the sound in real time.
        ASSERT_TRUE(audio::Init(audio::DEVICE_NOSOUND, 44100, 0)
                || audio::ErrorGetCode() == audio::ERROR_ALREADY);
        audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 3000);
        audio::SetConfig(audio::CONFIG_NET_RECONNECT, 5);
        audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 100);
    }
    static void TearDownTestSuite() { audio::Free(); }

    void SetUp() override
    {
        // One encoded tone that every route repeats in ICY blocks.
        tone = test::toneMp3(440, 30);
        // Titles change every four blocks (two seconds), as "Künstlerin - Lied n".
        server.route("/titles", [this](const auto &, auto &c) {
            test::serveLive(c, icyHead("Testradio"),
                    test::icyBlocks(tone, kMetaint,
                            [](std::size_t i) {
                                // Block i belongs to title i / 4 + 1: blocks 0–3 are "Lied 1",
                                // blocks 4–7 are "Lied 2", and so on.
                                return "StreamTitle='Künstlerin - Lied " + std::to_string(i / 4 + 1)
                                        + "';";
                            }),
                    [] { return false; });
        });
        // Refused twice, then a stream with one title.
        server.route("/late", [this](const auto &, auto &c) {
            // This is a post-decrement check. The counter goes 2 → 1 and 1 → 0 on two refusals.
            // The third connection finds 0, gets the stream and leaves -1, which the last check of
            // AStationThatDoesNotAnswerIsTriedAgainAndTold expects.
            if (lateRefusals-- > 0) {
                c.send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            test::serveLive(c, icyHead("Spätradio"),
                    test::icyBlocks(tone, kMetaint,
                            [](std::size_t) { return std::string("StreamTitle='Immer';"); }),
                    [] { return false; });
        });
        // The first connection breaks off after twelve blocks; the next ones go on.
        server.route("/drop", [this](const auto &, auto &c) {
            // Only the connection that finds the counter at 0 counts as first. The per-connection
            // counter sent grows with each call of the stop predicate, and only that first
            // connection is ever stopped.
            const bool first = dropConnections++ == 0;
            test::serveLive(c, icyHead("Wackelradio"),
                    test::icyBlocks(tone, kMetaint, [](std::size_t) { return std::string(); }),
                    [first, sent = 0]() mutable { return first && ++sent > 12; });
        });
        // The trailing slash matters: the tests build file paths as folder + name.
        folder = dir.filePath(u"Aufnahmen/"_s);
        ASSERT_TRUE(QDir().mkpath(folder));
        dbPath = dir.filePath(u"list.ksl"_s);
        // The catalogue has no stations. Plans live in the table ensureTable creates in the same
        // database file.
        ASSERT_TRUE(writeFixtureDb(dbPath, {}));
        ASSERT_TRUE(RecordingPlanStore(dbPath).ensureTable());
    }

    // Stations are looked up in the stations map. A number missing from it, such as 9, gives
    // nullopt, which the tests expect to cancel the plan with a message. The clock reads now, so a
    // test moves time by setting now and calling tick. Every message is appended to messages.
    std::unique_ptr<PlannedRecordings> makeRunner()
    {
        auto runner = std::make_unique<PlannedRecordings>(dbPath, [this](qint16 nr) {
            const auto it = stations.find(nr);
            return it == stations.end()
                    ? std::nullopt
                    : std::optional<PlannedRecordings::StationSource>(it->second);
        });
        runner->setClock([this] { return now; });
        runner->setFolder(folder);
        runner->setRetryDelayMs(200);
        QObject::connect(runner.get(), &PlannedRecordings::message,
                [this](const QString &text) { messages << text; });
        return runner;
    }

    qint64 addPlan(qint16 station, const QDateTime &start, int minutes,
            PlannedRecording::Repeat repeat = PlannedRecording::Repeat::Once, bool byTitle = true)
    {
        PlannedRecording p;
        p.stationNr = station;
        // A station missing from the map gets the name "Weg", which the cancellation messages then
        // quote.
        p.stationName = stations.count(station) ? stations.at(station).name : u"Weg"_s;
        p.start = start;
        p.minutes = minutes;
        p.repeat = repeat;
        p.byTitle = byTitle;
        const std::optional<qint64> id = RecordingPlanStore(dbPath).add(p);
        EXPECT_TRUE(id.has_value());
        // On a failed add, a test failure is recorded and 0 is returned.
        return id.value_or(0);
    }

    // done is checked before any waiting, so a condition that is already true returns at once.
    // Between checks, queued events are processed, which delivers message signals and the deletion
    // of finished runs.
    static bool waitFor(const std::function<bool()> &done, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        return true;
    }

    // Lists files only, sorted by name. Because names start with the start time's digits, order by
    // name is not always order in time.
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    QDateTime lastRun(qint64 id) const
    {
        for (const PlannedRecording &p :
                RecordingPlanStore(dbPath).read().value_or(QList<PlannedRecording> {}))
            if (p.id == id)
                return p.lastRun;
        // Returns an invalid QDateTime when the id is absent or the plans cannot be read.
        return {};
    }

    // Stops whatever runs at `when` and waits until every file is finished.
    void endRunsAt(PlannedRecordings &runner, const QDateTime &when, const QList<qint64> &ids)
    {
        // The QPointers are taken before the tick, so that a run being deleted shows up as a null
        // pointer afterwards.
        QList<QPointer<PlannedRecordingRun>> runs;
        for (const qint64 id : ids)
            runs << runner.run(id);
        now = when;
        runner.tick();
        ASSERT_TRUE(waitFor([&] {
            return std::all_of(runs.begin(), runs.end(), [](const auto &r) { return r.isNull(); });
        })) << "the runs end and go";
        EXPECT_TRUE(runner.active().isEmpty());
    }

    test::FixtureServer server;
    std::string tone;
    std::atomic<int> lateRefusals { 2 };
    std::atomic<int> dropConnections { 0 };
    QTemporaryDir dir;
    QString folder;
    QString dbPath;
    // Most plans start at this time, so in tests that leave now alone, start(false) finds their
    // plans due at once.
    QDateTime now = at(14, 20);
    QStringList messages;
    std::map<qint16, PlannedRecordings::StationSource> stations {
        { 1,
                { QString::fromStdString(server.url("/titles")), u"Testradio Süd"_s,
                        u"https://testradio.example/"_s } },
        { 2, { QString::fromStdString(server.url("/late")), u"Spätradio"_s, QString() } },
        { 3, { QString::fromStdString(server.url("/drop")), u"Wackelradio"_s, QString() } },
        { 4, { u"http://127.0.0.1:%1/nichts"_s.arg(test::closedPort()), u"Stumm"_s, QString() } },
    };
};

TEST_F(PlannedRecordingsTest, ADailyPlanRecordsEachDayByTitleAndIsDoneAtItsEnd)
{
    const qint64 id = addPlan(1, at(14, 20), 60, PlannedRecording::Repeat::Daily);
    auto runner = makeRunner();
    now = at(14, 19, 59);
    runner->start(false);
    // At 19:59, one minute early, start creates no run.
    EXPECT_TRUE(runner->active().isEmpty()) << "not before its time";

    now = at(14, 20);
    runner->tick();
    ASSERT_EQ(runner->active().size(), 1);
    // The status line shows the station name, the time left as h:mm and the connection state. A
    // full 60 minutes shows as 1:00.
    EXPECT_EQ(runner->statusText(), u"Testradio Süd, noch 1:00 Std. (verbinde…)"_s);
    // Three titles begin; the middle one is whole in its file: four blocks of the stream.
    ASSERT_TRUE(waitFor([&] { return files().size() >= 3; }))
            << files().join(u", "_s).toStdString();
    ASSERT_NO_FATAL_FAILURE(endRunsAt(*runner, at(14, 21), { id }));
    EXPECT_EQ(lastRun(id), at(14, 20)) << "stored as done";
    const QStringList first = files();
    QList<int> songs;
    // Every file name must be the prefix, twelve digits and a title. Once sorted, the title
    // numbers must be consecutive, so no title between the first and last file is missing.
    for (const QString &f : first) {
        const QRegularExpressionMatch m =
                QRegularExpression(u"^Kestrune#\\d{12}#Künstlerin - Lied (\\d+)\\.mp3$"_s).match(f);
        ASSERT_TRUE(m.hasMatch()) << f.toStdString();
        songs << m.captured(1).toInt();
    }
    std::sort(songs.begin(), songs.end());
    ASSERT_GE(songs.size(), 3);
    for (int i = 1; i < songs.size(); ++i)
        EXPECT_EQ(songs[i], songs[0] + i) << "one file per title, none left out";
    // The second-lowest title is the middle one: it both began and ended inside the recording, so
    // its file holds a whole title.
    const QByteArray middle =
            fileBytes(folder + first.filter(u"Lied %1.mp3"_s.arg(songs[1])).front());
    // At 128 kbit/s and 44.1 kHz an MP3 frame is 417 or 418 bytes. Cutting at frame edges at both
    // ends may therefore shift the size by up to two frames. The ID3 tag is not counted.
    EXPECT_NEAR(double(middle.size() - id3v2Size(middle)), 4.0 * kMetaint, 2 * 418.0)
            << "the whole title, cut at frames";
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u" | "_s).toStdString();

    // At 20:22 the day's run is already stored as done, so no second run starts. At 20:00 the next
    // day a new run starts.
    now = at(14, 22);
    runner->tick();
    EXPECT_TRUE(runner->active().isEmpty()) << "once a day";
    now = at(15, 20);
    runner->tick();
    ASSERT_EQ(runner->active().size(), 1) << "the next day again";
    ASSERT_TRUE(waitFor([&] { return files().size() > first.size(); }));
    ASSERT_NO_FATAL_FAILURE(endRunsAt(*runner, at(15, 21), { id }));
    EXPECT_EQ(lastRun(id), at(15, 20));
}

TEST_F(PlannedRecordingsTest, AWeeklyPlanRecordsOnItsDayOnlyIntoOneFileEach)
{
    // No weekdays chosen: the start's day, a Monday.
    const qint64 id = addPlan(3, at(14, 20), 30, PlannedRecording::Repeat::Weekly, false);
    auto runner = makeRunner();
    runner->start(false);
    ASSERT_EQ(runner->active().size(), 1);
    // Requiring exactly count files with the last one over two blocks means the new file has
    // really received stream bytes, not just been created.
    const auto recorded = [&](int count) {
        return files().size() == count
                && QFileInfo(folder + files().back()).size() > 2 * qint64(kMetaint);
    };
    ASSERT_TRUE(waitFor([&] { return recorded(1); }));
    ASSERT_NO_FATAL_FAILURE(endRunsAt(*runner, at(14, 20, 30), { id }));
    // Days 15 to 20 are Tuesday to Sunday. None of them starts the Monday plan.
    for (int day = 15; day <= 20; ++day) {
        now = at(day, 20);
        runner->tick();
        EXPECT_TRUE(runner->active().isEmpty()) << "not on day " << day;
    }
    now = at(21, 20);
    runner->tick();
    ASSERT_EQ(runner->active().size(), 1) << "the next Monday";
    ASSERT_TRUE(waitFor([&] { return recorded(2); }));
    ASSERT_NO_FATAL_FAILURE(endRunsAt(*runner, at(21, 20, 30), { id }));
    // Without title splitting, there is one file per run. It is named after the station and the
    // plan's start, with the digits in day, month, year, hour, minute, second order.
    EXPECT_EQ(files(),
            QStringList({ u"Kestrune#141226200000#Wackelradio - Aufnahme 14.12.2026, 20.00 Uhr.mp3"_s,
                    u"Kestrune#211226200000#Wackelradio - Aufnahme 21.12.2026, 20.00 Uhr.mp3"_s }));
    EXPECT_EQ(lastRun(id), at(21, 20));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u" | "_s).toStdString();
}

TEST_F(PlannedRecordingsTest, OneFileGoesOnAcrossABrokenConnection)
{
    const qint64 id = addPlan(3, at(14, 20), 30, PlannedRecording::Repeat::Once, false);
    auto runner = makeRunner();
    runner->start(false);
    ASSERT_EQ(runner->active().size(), 1);
    // The first connection brings 13 blocks; the file grows beyond them only when the
    // second connection's bytes go into the same file.
    const qint64 firstConnection = 13 * qint64(kMetaint);
    // The first connection can bring at most firstConnection bytes. Having a single file larger
    // than that by four more blocks, after a second connection, shows that the bytes went on into
    // the same file.
    ASSERT_TRUE(waitFor([&] {
        return dropConnections.load() >= 2 && files().size() == 1
                && QFileInfo(folder + files().front()).size()
                > firstConnection + 4 * qint64(kMetaint);
    })) << files().join(u", "_s).toStdString();
    ASSERT_NO_FATAL_FAILURE(endRunsAt(*runner, at(14, 20, 30), { id }));
    EXPECT_EQ(files(),
            QStringList {
                    u"Kestrune#141226200000#Wackelradio - Aufnahme 14.12.2026, 20.00 Uhr.mp3"_s });
}

TEST_F(PlannedRecordingsTest, AStationThatDoesNotAnswerIsTriedAgainAndTold)
{
    addPlan(2, at(14, 20), 30);
    // Station 9 is missing from the map, so start reports its cancellation at once. That is why
    // messages.takeFirst() comes before the wait.
    addPlan(9, at(14, 20), 30); // a station no longer in the list
    auto runner = makeRunner();
    runner->start(false);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.takeFirst(),
            u"Die geplante Aufnahme von „Weg“ fällt aus: Den Sender gibt es in der Senderliste nicht mehr."_s);
    ASSERT_TRUE(waitFor([&] {
        return !runner->active().isEmpty()
                && runner->active().front().state == PlannedRecordingRun::State::Recording;
    }));
    ASSERT_TRUE(waitFor([&] { return !files().isEmpty(); }));
    // After the run starts recording, exactly two messages remain: one that the station cannot be
    // reached, and one that it can be reached again.
    ASSERT_EQ(messages.size(), 2) << messages.join(u" | "_s).toStdString();
    EXPECT_TRUE(messages[0].startsWith(
            u"Geplante Aufnahme: Der Sender „Spätradio“ ist nicht zu erreichen."_s))
            << messages[0].toStdString();
    EXPECT_EQ(messages[1],
            u"Geplante Aufnahme: „Spätradio“ ist wieder erreichbar, die Aufnahme läuft weiter."_s);
    EXPECT_EQ(lateRefusals.load(), -1) << "two refusals, one connection";
}

TEST_F(PlannedRecordingsTest, AFolderThatCannotBeWrittenStopsTheRecordingWithAMessage)
{
    const qint64 id = addPlan(1, at(14, 20), 30);
    auto runner = makeRunner();
    // This replaces the folder makeRunner set with one that does not exist.
    runner->setFolder(dir.filePath(u"fehlt/"_s));
    runner->start(false);
    QPointer<PlannedRecordingRun> run = runner->run(id);
    ASSERT_TRUE(run);
    ASSERT_TRUE(waitFor([&] { return run.isNull(); })) << "the run stops by itself";
    EXPECT_TRUE(runner->active().isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
            u"Geplante Aufnahme von „Testradio Süd“ gestoppt: Den Aufnahme-Ordner gibt es nicht."_s))
            << messages[0].toStdString();
}

// The program was closed at the start time and started within the recording's time; a
// third recording at once is refused; a program ended during a run takes it up again.
TEST_F(PlannedRecordingsTest, StartedLateTwoAtOnceAThirdRefusedAndTakenUpAfterARestart)
{
    // Plans a and b fill both places. Plans c and gone are due while both run, so both are
    // refused. Station 9's plan is refused for that reason too, not for the missing station.
    const qint64 a = addPlan(1, at(14, 20), 60);
    const qint64 b = addPlan(3, at(14, 20), 60);
    const qint64 c = addPlan(4, at(14, 20), 60);
    const qint64 gone = addPlan(9, at(14, 20, 5), 10);
    // Ten minutes after the start, so the status lines show 0:50 left and the first message
    // announces a late start.
    now = at(14, 20, 10);
    {
        auto runner = makeRunner();
        runner->start(false);
        ASSERT_EQ(runner->active().size(), 2);
        EXPECT_EQ(runner->statusText(),
                u"Testradio Süd, noch 0:50 Std. (verbinde…)\nWackelradio, noch 0:50 Std. (verbinde…)"_s);
        ASSERT_EQ(messages.size(), 4) << messages.join(u" | "_s).toStdString();
        EXPECT_EQ(messages[0],
                u"Die geplante Aufnahme von „Testradio Süd“ (Beginn 20:00 Uhr) startet verspätet, weil Kestrune zu der Zeit nicht lief. Aufgenommen wird bis 21:00 Uhr."_s);
        EXPECT_TRUE(messages[1].startsWith(
                u"Die geplante Aufnahme von „Wackelradio“ (Beginn 20:00 Uhr)"_s));
        EXPECT_EQ(messages[2],
                u"Die geplante Aufnahme von „Stumm“ um 20:00 Uhr fällt aus: Es laufen schon zwei Aufnahmen, mehr gleichzeitig sind nicht möglich."_s);
        EXPECT_EQ(messages[3],
                u"Die geplante Aufnahme von „Weg“ um 20:05 Uhr fällt aus: Es laufen schon zwei Aufnahmen, mehr gleichzeitig sind nicht möglich."_s);
        EXPECT_EQ(lastRun(c), at(14, 20)) << "a refused run is done";
        EXPECT_EQ(lastRun(gone), at(14, 20, 5));
        EXPECT_FALSE(lastRun(a).isValid()) << "running, not done";
        ASSERT_TRUE(waitFor([&] { return files().size() >= 2; }));
        // Leaving the block destroys the runner while a and b are running, so their lastRun stays
        // unset. That is what lets the restart take them up again.
        now = at(14, 20, 30); // the program ends here
    }
    const QStringList before = files();
    messages.clear();
    now = at(14, 20, 40);
    auto runner = makeRunner();
    runner->start(false);
    // At 20:40 both unfinished plans start again. Plans c and gone already have a lastRun, so they
    // do not.
    ASSERT_EQ(runner->active().size(), 2) << "both taken up again, the refused one not";
    EXPECT_EQ(messages.size(), 2) << messages.join(u" | "_s).toStdString();
    ASSERT_TRUE(waitFor([&] { return files().size() > before.size(); }));
    // Ending at 21:00 lets both resumed runs finish, and each is then stored as done for its 20:00
    // start.
    ASSERT_NO_FATAL_FAILURE(endRunsAt(*runner, at(14, 21), { a, b }));
    EXPECT_EQ(lastRun(a), at(14, 20));
    EXPECT_EQ(lastRun(b), at(14, 20));
}

} // namespace
