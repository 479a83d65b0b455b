// Planned recordings on a simulated clock, and their table in the station list.

#include "DatabaseSchema.h"
#include "FixtureDb.h"
#include "RecordingPlanStore.h"
#include "RecordingSchedule.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Kind = RecordingScheduler::Event::Kind;

// Builds a local time in December 2026 with the minute defaulting to 0, so at(8, 20) is Tuesday
// the 8th at 20:00 and at(13, 23) is Sunday the 13th at 23:00.
QDateTime at(int day, int hour, int minute = 0)
{
    // December 2026: the 7th is a Monday.
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

// Gives each plan station number 10 + id and the name "Sender <id>", so plans with different ids
// never share a station; repeat defaults to Once and the weekday mask to 0.
PlannedRecording plan(qint64 id, const QDateTime &start, int minutes,
        PlannedRecording::Repeat repeat = PlannedRecording::Repeat::Once, quint8 weekdays = 0)
{
    PlannedRecording p;
    p.id = id;
    p.stationNr = qint16(10 + id);
    p.stationName = u"Sender %1"_s.arg(id);
    p.start = start;
    p.minutes = minutes;
    p.repeat = repeat;
    p.weekdays = weekdays;
    return p;
}

// Runs the scheduler minute by minute from `from` to `to`, as the program's timer would,
// storing each run as the program does; returns what happened, as text.
QStringList simulate(QList<PlannedRecording> &plans, const QDateTime &from, const QDateTime &to,
        RecordingScheduler &scheduler)
{
    QStringList log;
    // Steps in whole minutes and includes `to` itself, so a plan ending exactly at `to` still gets
    // its stop event.
    for (QDateTime now = from; now <= to; now = now.addSecs(60)) {
        for (const RecordingScheduler::Event &e : scheduler.tick(plans, now)) {
            // A start that the scheduler marks late is logged as "late" instead of "start", so the
            // expected logs tell an on-time start from a late one.
            const QString what = e.kind == Kind::Start ? (e.late ? u"late"_s : u"start"_s)
                    : e.kind == Kind::Stop             ? u"stop"_s
                                                       : u"refused"_s;
            // The logged time is the simulated minute, not the run's start: a late start at 20:25
            // of a run planned for 20:00 is logged as 20:25.
            log << u"%1 %2 %3"_s.arg(what).arg(e.id).arg(now.toString(u"dd. HH:mm"_s));
            // Done when it ends or is refused; one running when the program ends is not.
            if (e.kind != Kind::Start) {
                // Writing runStart into lastRun is what the late-start test relies on: a fresh
                // scheduler, started again within the same run, then finds the run already done
                // and reports nothing.
                for (PlannedRecording &p : plans) {
                    if (p.id == e.id)
                        p.lastRun = e.runStart;
                }
            }
        }
    }
    return log;
}

// Checks runAt, which gives the start of the run covering `now` or nullopt, and nextStart, which
// gives the first start after `now`, without any scheduler.
TEST(RecordingSchedule, WhenPlansRun)
{
    using R = PlannedRecording::Repeat;
    // Bit 0 is Monday, bit 2 Wednesday and bit 4 Friday, as the Friday-11th and Tuesday-8th cases
    // show; a mask of 0 means the weekday of the plan's own start.
    const quint8 monWedFri = 0b0010101;
    struct Case {
        const char *what;
        PlannedRecording p;
        QDateTime now;
        std::optional<QDateTime> run;
    };
    // The end is exclusive: a 60-minute run from 20:00 covers 20:59 but not 21:00. Over midnight,
    // the 9th's 23:30 run lasts until 00:30, so 00:15 on the 10th still belongs to the 9th.
    // Likewise the Sunday 23:00 two-hour run covers Monday the 21st at 00:30 and returns Sunday
    // the 20th.
    const QList<Case> cases = {
        { "once, inside", plan(1, at(8, 20), 60), at(8, 20, 59), at(8, 20) },
        { "once, at its end", plan(1, at(8, 20), 60), at(8, 21), std::nullopt },
        { "once, before", plan(1, at(8, 20), 60), at(8, 19, 59), std::nullopt },
        { "daily, a later day", plan(1, at(8, 20), 30, R::Daily), at(12, 20, 10), at(12, 20) },
        { "daily, not before its first day", plan(1, at(8, 20), 30, R::Daily), at(7, 20, 10),
                std::nullopt },
        { "daily over midnight", plan(1, at(8, 23, 30), 60, R::Daily), at(10, 0, 15), at(9, 23, 30) },
        { "weekly on its start's day", plan(1, at(8, 9), 60, R::Weekly), at(15, 9, 30), at(15, 9) },
        { "weekly, another day", plan(1, at(8, 9), 60, R::Weekly), at(16, 9, 30), std::nullopt },
        { "weekly on chosen days: Friday", plan(1, at(7, 9), 60, R::Weekly, monWedFri),
                at(11, 9, 0), at(11, 9) },
        { "weekly on chosen days: not Tuesday", plan(1, at(7, 9), 60, R::Weekly, monWedFri),
                at(8, 9, 0), std::nullopt },
        { "weekly, Sunday into Monday", plan(1, at(13, 23), 120, R::Weekly), at(21, 0, 30),
                at(20, 23) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.p.runAt(c.now), c.run) << c.what;

    // From Monday the 7th at 09:01 that day's start has passed, so with Monday, Wednesday and
    // Friday chosen the next start is Wednesday the 9th at 09:00.
    EXPECT_EQ(plan(1, at(7, 9), 60, R::Weekly, monWedFri).nextStart(at(7, 9, 1)), at(9, 9));
    // A one-time plan whose only run is over has no next start.
    EXPECT_EQ(plan(1, at(8, 20), 60).nextStart(at(8, 21)), std::nullopt);
    // A length of zero and one above kMaxMinutes are both out of range; the store test below
    // checks that the table refuses such a value too.
    EXPECT_FALSE(plan(1, at(8, 20), 0).isValid());
    EXPECT_FALSE(plan(1, at(8, 20), PlannedRecording::kMaxMinutes + 1).isValid());
}

// Monday the 7th 00:00 to Thursday the 11th 00:00: plan 1 runs Monday and Wednesday, the daily
// plan 2 only from its first day, the 8th, and plan 3 once on the 10th. Each stop falls on its end
// minute.
TEST(RecordingSchedule, AWeekOnASimulatedClock)
{
    using R = PlannedRecording::Repeat;
    QList<PlannedRecording> plans = {
        plan(1, at(7, 20), 60, R::Weekly, 0b0000101), // Monday and Wednesday, 20:00
        plan(2, at(8, 6), 30, R::Daily),
        plan(3, at(10, 12), 15),
    };
    RecordingScheduler scheduler;
    const QStringList log = simulate(plans, at(7, 0), at(11, 0), scheduler);
    EXPECT_EQ(log,
            QStringList({ u"start 1 07. 20:00"_s, u"stop 1 07. 21:00"_s, u"start 2 08. 06:00"_s,
                    u"stop 2 08. 06:30"_s, u"start 2 09. 06:00"_s, u"stop 2 09. 06:30"_s,
                    u"start 1 09. 20:00"_s, u"stop 1 09. 21:00"_s, u"start 2 10. 06:00"_s,
                    u"stop 2 10. 06:30"_s, u"start 3 10. 12:00"_s, u"stop 3 10. 12:15"_s }))
            << log.join(u" | "_s).toStdString();
}

TEST(RecordingSchedule, StartedLateWithinItsTimeItRunsForTheRest)
{
    using R = PlannedRecording::Repeat;
    // Plan 2 is a single run from 18:00 to 18:30 and plan 1 a daily run from 20:00 to 21:00.
    QList<PlannedRecording> plans = { plan(1, at(8, 20), 60, R::Daily), plan(2, at(8, 18), 30) };
    // The program was closed from 19:00 to 20:25: the daily one starts late and says so,
    // the single one whose time is over does not run.
    RecordingScheduler first;
    // Starting the clock at 18:10 lands inside plan 2's run, so it starts late and still stops at
    // its planned end, 18:30.
    EXPECT_EQ(simulate(plans, at(8, 18, 10), at(8, 19), first),
            QStringList({ u"late 2 08. 18:10"_s, u"stop 2 08. 18:30"_s }));
    RecordingScheduler second;
    // A fresh scheduler stands for the restarted program; it sees only the plans and the lastRun
    // values stored by the earlier simulation.
    const QStringList log = simulate(plans, at(8, 20, 25), at(8, 21, 30), second);
    EXPECT_EQ(log, QStringList({ u"late 1 08. 20:25"_s, u"stop 1 08. 21:00"_s }))
            << log.join(u" | "_s).toStdString();
    // Started once more within the same run: it never runs twice.
    RecordingScheduler third;
    EXPECT_TRUE(simulate(plans, at(8, 20, 40), at(8, 20, 50), third).isEmpty());
}

// Plan 1 runs 20:00–21:00 and plan 2 runs 20:30–21:30, so at 20:45 plan 3 would be a third at once
// and is refused. By 21:10 plan 1 has stopped, so plan 4 (21:10–21:30) fits beside plan 2; both
// end at 21:30.
TEST(RecordingSchedule, TwoAtOnceAndAThirdRefused)
{
    QList<PlannedRecording> plans
            = { plan(1, at(8, 20), 60), plan(2, at(8, 20, 30), 60), plan(3, at(8, 20, 45), 30),
                  plan(4, at(8, 21, 10), 20) };
    RecordingScheduler scheduler;
    const QStringList log = simulate(plans, at(8, 19), at(8, 22), scheduler);
    EXPECT_EQ(log,
            QStringList({ u"start 1 08. 20:00"_s, u"start 2 08. 20:30"_s, u"refused 3 08. 20:45"_s,
                    u"stop 1 08. 21:00"_s, u"start 4 08. 21:10"_s, u"stop 2 08. 21:30"_s,
                    u"stop 4 08. 21:30"_s }))
            << log.join(u" | "_s).toStdString();

    // Planning says so before: the third does not fit beside the two.
    QDateTime clash;
    // fits checks a candidate plan against the given plans from a starting time; with only plan 1
    // planned, plan 2 overlaps it but is just the second at once.
    EXPECT_TRUE(RecordingScheduler::fits({ plans[0] }, plans[1], at(8, 0)));
    EXPECT_FALSE(RecordingScheduler::fits({ plans[0], plans[1] }, plans[2], at(8, 0), 28, &clash));
    // The clash reported is the candidate's start, 20:45, when plans 1 and 2 are both running.
    EXPECT_EQ(clash, at(8, 20, 45));
    EXPECT_TRUE(RecordingScheduler::fits({ plans[0], plans[1] }, plans[3], at(8, 0)))
            << "the first has ended by then";
    using R = PlannedRecording::Repeat;
    // Both repeating plans start on Tuesday the 1st, and the 8th is also a Tuesday, so the weekly
    // 20:00–22:00 and the daily 20:50–21:20 both cover 20:50 on the 8th, where plan 3
    // (20:45–21:15) would be a third.
    EXPECT_FALSE(RecordingScheduler::fits({ plan(5, at(1, 20, 50), 30, R::Daily),
                                                  plan(6, at(1, 20), 120, R::Weekly) },
            plans[2], at(8, 0)))
            << "repeating plans count on every day they run";
}

TEST(RecordingPlanStore, AnOlderListGetsTheTableAndKeepsEverythingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"list.ksl"_s);
    // Writes a station list file holding a single station, number 5, so there is other content
    // whose survival can be checked.
    ASSERT_TRUE(writeFixtureDb(path, { { 5, u"Fünf"_s, u"http://x/5"_s } }, { u"Notiz"_s }));
    ASSERT_TRUE(dropPlanTable(path)); // a list from before planned recordings
    // The raw file bytes are kept so the test can show that ensureTable changes the file once and
    // leaves it alone the second time.
    const QByteArray before = fileBytes(path);
    RecordingPlanStore store(path);
    // read gives nullopt, not an empty list, when the table is absent.
    EXPECT_FALSE(store.read().has_value()) << "no table yet";
    ASSERT_TRUE(store.ensureTable()) << store.lastError().toStdString();
    const QByteArray extended = fileBytes(path);
    EXPECT_NE(extended, before);
    ASSERT_TRUE(store.ensureTable());
    EXPECT_EQ(fileBytes(path), extended) << "a list that has the table is not written to";
    // checkFile reports the extended file as a usable list.
    EXPECT_EQ(DatabaseSchema::checkFile(path), DatabaseSchema::FileState::Ok);

    // Id 0 is passed in and the store assigns the real id; the mask 0b1000001 is Monday plus bit
    // 6, Sunday.
    PlannedRecording p = plan(0, at(7, 20), 90, PlannedRecording::Repeat::Weekly, 0b1000001);
    p.stationName = u"Sender'); DROP TABLE liste; --"_s; // goes in bound, as text
    p.byTitle = false;
    const std::optional<qint64> id = store.add(p);
    ASSERT_TRUE(id.has_value()) << store.lastError().toStdString();
    // markRun stores the last run time, which read must return unchanged.
    ASSERT_TRUE(store.markRun(*id, at(13, 20)));
    const auto plans = store.read();
    ASSERT_TRUE(plans.has_value());
    ASSERT_EQ(plans->size(), 1);
    const PlannedRecording &got = plans->front();
    EXPECT_EQ(got.id, *id);
    EXPECT_EQ(got.stationName, p.stationName);
    EXPECT_EQ(got.start, p.start);
    EXPECT_EQ(got.minutes, 90);
    EXPECT_EQ(got.repeat, PlannedRecording::Repeat::Weekly);
    EXPECT_EQ(got.weekdays, 0b1000001);
    EXPECT_FALSE(got.byTitle);
    EXPECT_EQ(got.lastRun, at(13, 20));

    PlannedRecording changed = got;
    changed.minutes = 2000; // refused by the table as by isValid
    // update fails on the out-of-range length, and read still finds the plan with its old length
    // until the valid update.
    EXPECT_FALSE(store.update(changed));
    changed.minutes = 45;
    EXPECT_TRUE(store.update(changed));
    EXPECT_EQ(store.read()->front().minutes, 45);
    EXPECT_TRUE(store.remove(*id));
    EXPECT_TRUE(store.read()->isEmpty());
    EXPECT_EQ(DatabaseSchema::checkFile(path), DatabaseSchema::FileState::Ok) << "the list is whole";
}

} // namespace
