/*
 * Works out when plans run and starts or stops them. PlannedRecording says on which days a plan
 * runs, whether a run covers a given moment, and when its next run begins.
 * RecordingScheduler::tick is called with the current plans and time. It stops runs that are over
 * or whose plan is gone, then starts runs that are due, earliest first, up to kMaxStreams, and
 * refuses the rest. m_handled keeps each (id, run start) that has been started or refused, so no
 * run comes up twice. fits checks, before a plan is saved, that adding it never puts more than
 * kMaxStreams runs at one moment.
 */
#include "RecordingSchedule.h"

#include <algorithm>

bool PlannedRecording::isValid() const
{
    // A weekly plan must leave bit 0x80 clear; Once and Daily plans ignore weekdays.
    return stationNr != 0 && start.isValid() && minutes >= 1 && minutes <= kMaxMinutes
            && (repeat != Repeat::Weekly || (weekdays & 0x80) == 0);
}

bool PlannedRecording::runsOn(const QDate &day) const
{
    // No day before the start's date runs, whatever the repeat.
    if (!start.isValid() || day < start.date())
        return false;
    switch (repeat) {
    case Repeat::Once:
        return day == start.date();
    case Repeat::Daily:
        return true;
    case Repeat::Weekly: {
        // Bit 0 is Monday (dayOfWeek 1) through bit 6 for Sunday; an empty mask means the start's
        // weekday. Example: start on a Wednesday, weekdays 0, gives mask 4, and a Wednesday tests
        // (4 >> 2) & 1 = 1.
        const quint8 days = weekdays ? weekdays : quint8(1u << (start.date().dayOfWeek() - 1));
        return (days >> (day.dayOfWeek() - 1)) & 1u;
    }
    }
    // Reached only for a repeat value outside the three cases.
    return false;
}

std::optional<QDateTime> PlannedRecording::runAt(const QDateTime &now) const
{
    // A run lasts a day at most: it began today or yesterday.
    for (const QDate &day : { now.date(), now.date().addDays(-1) }) {
        if (!runsOn(day))
            continue;
        // Example: a plan at 23:30 for 60 minutes, checked at 00:10. Today's 23:30 is still ahead,
        // so that day fails. Yesterday's 23:30 is past and 00:10 is before 00:30, so yesterday
        // 23:30 is returned.
        const QDateTime runStart(day, start.time());
        if (runStart >= start && runStart <= now && now < runStart.addSecs(qint64(minutes) * 60))
            return runStart;
    }
    return std::nullopt;
}

std::optional<QDateTime> PlannedRecording::nextStart(const QDateTime &from) const
{
    if (!start.isValid())
        return std::nullopt;
    if (repeat == Repeat::Once)
        return start >= from ? std::optional<QDateTime>(start) : std::nullopt;
    // The days looked at run from the later of from's and start's date through eight days after
    // from, which covers a full week of weekdays.
    for (QDate day = std::max(from.date(), start.date()); day <= from.date().addDays(8);
            day = day.addDays(1)) {
        const QDateTime candidate(day, start.time());
        if (runsOn(day) && candidate >= from && candidate >= start)
            return candidate;
    }
    return std::nullopt;
}

QList<RecordingScheduler::Event> RecordingScheduler::tick(
        const QList<PlannedRecording> &plans, const QDateTime &now)
{
    QList<Event> events;
    // First pass: a run ends when its end time is reached or its plan no longer is in the list;
    // Stop events are never marked late.
    for (auto it = m_running.begin(); it != m_running.end();) {
        const bool planned = std::any_of(plans.begin(), plans.end(),
                [&](const PlannedRecording &p) { return p.id == it->id; });
        if (now >= it->until || !planned) {
            events.append({ Event::Kind::Stop, it->id, it->runStart, it->until, false });
            it = m_running.erase(it);
        } else {
            ++it;
        }
    }

    struct Due {
        const PlannedRecording *plan;
        QDateTime runStart;
    };
    QList<Due> due;
    for (const PlannedRecording &p : plans) {
        if (!p.isValid())
            continue;
        const std::optional<QDateTime> run = p.runAt(now);
        // lastRun, stored through markRun, skips runs handled before this scheduler existed;
        // m_handled skips those handled since.
        if (!run || (p.lastRun.isValid() && p.lastRun >= *run))
            continue;
        const std::pair<qint64, QDateTime> key { p.id, *run };
        if (m_handled.contains(key))
            continue;
        due.append({ &p, *run });
    }
    // Earliest runs take free streams first; runs with equal starts keep the plan list's order.
    std::stable_sort(due.begin(), due.end(),
            [](const Due &a, const Due &b) { return a.runStart < b.runStart; });
    for (const Due &d : due) {
        // Recorded before the capacity check, so a refused run is not offered again at the next
        // tick.
        m_handled.append({ d.plan->id, d.runStart });
        const QDateTime until = d.runStart.addSecs(qint64(d.plan->minutes) * 60);
        if (m_running.size() >= kMaxStreams) {
            events.append({ Event::Kind::Refused, d.plan->id, d.runStart, until, false });
            continue;
        }
        // Example: a tick at 21:42 for a run that began at 21:40 is 120 seconds in; it is late
        // when that exceeds kLateAfterSeconds.
        const bool late = d.runStart.secsTo(now) > kLateAfterSeconds;
        m_running.append({ d.plan->id, d.runStart, until });
        events.append({ Event::Kind::Start, d.plan->id, d.runStart, until, late });
    }
    return events;
}

QList<qint64> RecordingScheduler::running() const
{
    QList<qint64> ids;
    for (const Running &r : m_running)
        ids.append(r.id);
    return ids;
}

bool RecordingScheduler::fits(const QList<PlannedRecording> &others, const PlannedRecording &plan,
        const QDateTime &from, int days, QDateTime *clash)
{
    struct Window {
        QDateTime begin;
        QDateTime end;
    };
    const auto windows = [&](const PlannedRecording &p) {
        QList<Window> out;
        // The windows start one day before from, since a run begun the day before may still be
        // going.
        for (QDate day = from.date().addDays(-1); day <= from.date().addDays(days);
                day = day.addDays(1)) {
            const QDateTime begin(day, p.start.time());
            if (p.runsOn(day) && begin >= p.start)
                out.append({ begin, begin.addSecs(qint64(p.minutes) * 60) });
        }
        return out;
    };
    QList<Window> all;
    for (const PlannedRecording &o : others) {
        // A plan with id 0 is new and not in the list, so nothing is skipped for it.
        if (o.id == plan.id && plan.id != 0)
            continue; // the plan being changed
        all += windows(o);
    }
    // Where more than kMaxStreams would run, one of the plan's windows or one of the
    // others' starting within it begins: those moments are enough to look at.
    for (const Window &w : windows(plan)) {
        // Windows that end by from cannot clash any more.
        if (w.end <= from)
            continue;
        QList<QDateTime> moments { w.begin };
        for (const Window &o : all) {
            if (o.begin > w.begin && o.begin < w.end)
                moments.append(o.begin);
        }
        for (const QDateTime &m : moments) {
            const auto count = std::count_if(all.begin(), all.end(),
                    [&](const Window &o) { return o.begin <= m && m < o.end; });
            // The +1 is the plan itself. Example: with kMaxStreams 2 and two other runs going at
            // m, 3 > 2 fails, and clash gets that moment.
            if (count + 1 > kMaxStreams) {
                if (clash)
                    *clash = m;
                return false;
            }
        }
    }
    return true;
}
