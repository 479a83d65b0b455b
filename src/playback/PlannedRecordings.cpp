/*
 * Keeps the plans read from the store and, once a second, asks the RecordingScheduler which runs
 * to start, stop or refuse for those plans at the clock's time. A start creates a
 * PlannedRecordingRun child held in m_runs under its plan id; stops and refusals end it and go
 * through markDone, which writes the run start as lastRun both in memory and in the store. start
 * must come first so the table exists and the plans are read; reload reads anew and ticks at once.
 * active and statusText report the runs still going.
 */
#include "PlannedRecordings.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPlanned, "kestrune.plannedrecording")

PlannedRecordings::PlannedRecordings(QString databasePath, StationLookup lookup, QObject *parent)
    : QObject(parent)
    , m_store(std::move(databasePath))
    , m_lookup(std::move(lookup))
    , m_now([] { return QDateTime::currentDateTime(); })
    , m_options([] { return TitleOptions {}; })
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &PlannedRecordings::tick);
}

PlannedRecordings::~PlannedRecordings()
{
    m_timer.stop();
    // The runs are children: they stop as they go, each after its stream is freed.
}

bool PlannedRecordings::start(bool timer)
{
    // A missing table is only logged: the plans are still read and the timer started, and the
    // caller gets the result.
    const bool ok = m_store.ensureTable();
    if (!ok)
        qCWarning(lcPlanned) << "no table for planned recordings:" << m_store.lastError();
    reload();
    if (timer)
        m_timer.start();
    return ok;
}

void PlannedRecordings::reload()
{
    // If reading fails, the previous list stays in use.
    if (const std::optional<QList<PlannedRecording>> plans = m_store.read())
        m_plans = *plans;
    else
        qCWarning(lcPlanned) << "planned recordings not read:" << m_store.lastError();
    // Ticking at once lets changed plans take effect without waiting for the timer.
    tick();
}

const PlannedRecording *PlannedRecordings::plan(qint64 id) const
{
    // The pointer points into m_plans and is no longer valid once reload replaces the list.
    for (const PlannedRecording &p : m_plans) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

void PlannedRecordings::tick()
{
    const QDateTime at = now();
    bool changed = false;
    const QList<RecordingScheduler::Event> events = m_scheduler.tick(m_plans, at);
    for (const RecordingScheduler::Event &e : events) {
        changed = true;
        switch (e.kind) {
        case RecordingScheduler::Event::Kind::Start: startRun(e); break;
        case RecordingScheduler::Event::Kind::Stop:
            // Ended at its time, or its plan was removed: done either way.
            stopRun(e.id);
            break;
        case RecordingScheduler::Event::Kind::Refused: {
            const PlannedRecording *p = plan(e.id);
            // If the plan is already gone, the station name is left empty.
            emit message(u"Die geplante Aufnahme von „%1“ um %2 Uhr fällt aus: Es laufen schon "
                         "zwei Aufnahmen, mehr gleichzeitig sind nicht möglich."_s.arg(
                                 p ? p->stationName : QString(), e.runStart.toString(u"HH:mm"_s)));
            markDone(e.id, e.runStart);
            break;
        }
        }
    }
    // Whole minutes since the epoch: 10:41:59 and 10:42:00 differ, so while runs exist
    // activeChanged fires once a minute; m_lastMinute is updated even when none run.
    const qint64 minute = at.toSecsSinceEpoch() / 60;
    if (!m_runs.empty() && minute != m_lastMinute)
        changed = true; // the remaining time shown
    m_lastMinute = minute;
    if (changed)
        emit activeChanged();
}

void PlannedRecordings::startRun(const RecordingScheduler::Event &event)
{
    const PlannedRecording *p = plan(event.id);
    if (!p)
        return;
    const std::optional<StationSource> source = m_lookup(p->stationNr);
    // A station that is no longer listed, or has a blank address, is reported and stored as done,
    // so no run is created.
    if (!source || source->address.trimmed().isEmpty()) {
        emit message(u"Die geplante Aufnahme von „%1“ fällt aus: Den Sender gibt es in der "
                     "Senderliste nicht mehr."_s.arg(p->stationName));
        markDone(event.id, event.runStart);
        return;
    }
    PlannedRecordingRun::Setup setup;
    setup.planId = p->id;
    // The name from the current station list is preferred, with the plan's stored name as the
    // fallback.
    setup.station.name = source->name.isEmpty() ? p->stationName : source->name;
    setup.station.homepage = source->homepage;
    setup.station.address = source->address;
    setup.folder = m_folder;
    setup.byTitle = p->byTitle;
    // The options are read once here, so later changes do not reach a run that is already going.
    const TitleOptions options = m_options();
    setup.dropShortTitles = options.dropShortTitles;
    setup.skipRecordedTitles = options.skipRecordedTitles;
    setup.runStart = event.runStart;
    setup.until = event.until;
    auto *run = new PlannedRecordingRun(setup, this);
    run->setRetryDelayMs(m_retryDelayMs);
    connect(run, &PlannedRecordingRun::problem, this, &PlannedRecordings::message);
    connect(run, &PlannedRecordingRun::stateChanged, this, &PlannedRecordings::activeChanged);
    // Once finished, the run deletes itself; the QPointer in m_runs then reads null, which active
    // and run allow for.
    connect(run, &PlannedRecordingRun::finished, run, &QObject::deleteLater);
    m_runs[event.id] = { run, event.runStart };
    if (event.late) {
        emit message(u"Die geplante Aufnahme von „%1“ (Beginn %2 Uhr) startet verspätet, weil "
                     "Kestrune zu der Zeit nicht lief. Aufgenommen wird bis %3 Uhr."_s.arg(
                             setup.station.name, event.runStart.toString(u"HH:mm"_s),
                             event.until.toString(u"HH:mm"_s)));
    }
    qCInfo(lcPlanned) << "planned recording" << p->id << "until" << event.until;
    // start comes after the connections so that its first state change already reaches
    // activeChanged.
    run->start();
}

void PlannedRecordings::stopRun(qint64 id)
{
    const auto it = m_runs.find(id);
    if (it == m_runs.end())
        return;
    const QDateTime runStart = it->second.runStart;
    // The pointer is null when the run has already finished and deleted itself.
    if (it->second.run)
        it->second.run->stop();
    // The entry goes at once, while the run keeps stopping as a child until finished deletes it.
    m_runs.erase(it);
    markDone(id, runStart);
}

void PlannedRecordings::markDone(qint64 id, const QDateTime &runStart)
{
    for (PlannedRecording &p : m_plans) {
        // The in-memory copy is updated as well, so the next tick sees lastRun without a reload,
        // even when the store fails.
        if (p.id == id)
            p.lastRun = runStart;
    }
    if (!m_store.markRun(id, runStart))
        qCWarning(lcPlanned) << "run not stored as done:" << m_store.lastError();
}

QList<PlannedRecordings::Active> PlannedRecordings::active() const
{
    QList<Active> out;
    for (const auto &[id, r] : m_runs) {
        // Deleted and stopped runs are left out, so a run that is still stopping no longer shows.
        if (!r.run || r.run->state() == PlannedRecordingRun::State::Stopped)
            continue;
        out.append({ id, r.run->setup().station.name, r.run->setup().until, r.run->state() });
    }
    return out;
}

PlannedRecordingRun *PlannedRecordings::run(qint64 id) const
{
    const auto it = m_runs.find(id);
    return it == m_runs.end() ? nullptr : it->second.run.data();
}

QString PlannedRecordings::remainingText(const QDateTime &now, const QDateTime &until)
{
    // Rounded up: 2461 s give (2461 + 59) / 60 = 42 minutes, "0:42". A time already past gives 0
    // through qMax, "0:00".
    const qint64 minutes = qMax<qint64>(0, (now.secsTo(until) + 59) / 60);
    // Minutes are padded to two digits: 125 minutes give "2:05".
    return u"%1:%2"_s.arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QString PlannedRecordings::statusText() const
{
    QStringList lines;
    const QDateTime at = now();
    for (const Active &a : active()) {
        QString line = u"%1, noch %2 Std."_s.arg(a.station, remainingText(at, a.until));
        // Waiting and Connecting both show as connecting.
        if (a.state == PlannedRecordingRun::State::Waiting
                || a.state == PlannedRecordingRun::State::Connecting)
            line += u" (verbinde…)"_s;
        lines << line;
    }
    return lines.join(u'\n');
}
