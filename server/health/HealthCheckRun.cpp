/*
 * Runs one health check of a published station list, records it and, within limits, publishes the
 * result. runHealthCheck takes a per-folder lock, reads the list, opens the store and confirms
 * that the checker's own network answers; only then is a run begun in the store. Each probe result
 * is judged against the station's stored history and written in batches. A complete run whose
 * changes stay within the percentage limits is applied and published, and the run's totals and the
 * purge follow in every case that got that far.
 */
#include "HealthCheckRun.h"

#include "FaultReport.h"
#include "ListPublisher.h"

#include <QDir>
#include <QLockFile>

#include <QSet>
#include <algorithm>
#include <cstdio>

#include <chrono>

using namespace Qt::StringLiterals;

QString healthDatabasePath(const QString &root)
{
    return QDir(root).filePath(u"health.sqlite"_s);
}

QString publishedListPath(const QString &root)
{
    return QDir(root).filePath(u"listupdate.txt"_s);
}

namespace {

// Reported stations first, in the order reported; the rest in list order.
QList<CheckStation> inCheckOrder(
        const QList<CheckStation> &stations, const QList<FaultReport> &reports)
{
    // A report matches a station by number or by address key, so a report naming only the stream
    // still pulls its station forward; both groups keep their incoming order.
    QSet<int> reportedNrs;
    QSet<QString> reportedAddresses;
    for (const FaultReport &r : reports) {
        if (r.nr)
            reportedNrs.insert(*r.nr);
        if (!r.stream.trimmed().isEmpty())
            reportedAddresses.insert(addressKey(r.stream));
    }
    QList<CheckStation> first, rest;
    for (const CheckStation &s : stations) {
        if (reportedNrs.contains(s.nr) || reportedAddresses.contains(addressKey(s.url)))
            first << s;
        else
            rest << s;
    }
    return first + rest;
}

// Why the changes are too many to publish unseen; empty when they are not.
QString beyondLimits(const QList<ListChange> &changes, int listed, const HealthSettings &s)
{
    // No list or no changes: nothing to hold back, and no division by zero.
    if (listed <= 0 || changes.isEmpty())
        return {};
    const auto dropped = std::count_if(changes.cbegin(), changes.cend(),
            [](const ListChange &c) { return c.kind == ListChange::Kind::Dropped; });
    // Example: 8000 listed and 170 dropped give 2.1 %, above the default 2, so the run is held
    // although all changes together stay under 5 %.
    const double droppedPercent = 100.0 * double(dropped) / listed;
    const double changedPercent = 100.0 * double(changes.size()) / listed;
    if (droppedPercent > s.maxDroppedPercent)
        return u"%1 von %2 Sendern wären gestrichen worden (%3 %, erlaubt %4 %)"_s.arg(dropped)
                .arg(listed)
                .arg(droppedPercent, 0, 'f', 1)
                .arg(s.maxDroppedPercent);
    if (changedPercent > s.maxChangedPercent)
        return u"%1 von %2 Sendern hätten sich geändert (%3 %, erlaubt %4 %)"_s.arg(changes.size())
                .arg(listed)
                .arg(changedPercent, 0, 'f', 1)
                .arg(s.maxChangedPercent);
    return {};
}

// The checker's own network: when none of the named addresses answers, every station
// would seem dead, and the run must count nowhere.
bool checkerReachesOut(const CheckRequest &request, QString *error)
{
    const QStringList &addresses = request.settings.reachability;
    if (addresses.isEmpty())
        return true;
    QList<CheckStation> probes;
    for (const QString &a : addresses)
        probes << CheckStation { int(probes.size()) + 1, a, a, 0 };
    bool reached = false;
    // As many connections as addresses, so all of them are probed at once.
    CatalogueCheck check(request.settings.limits, int(probes.size()));
    check.run(
            probes,
            [&](const CheckStation &, const ProbeResult &r) {
                // Any HTTP status counts, even an error page; only no answer at all leaves it
                // false.
                reached = reached || r.httpStatus > 0;
            },
            request.abort);
    if (!reached)
        *error = u"Senderprüfung ausgelassen: keine der Adressen unter Pruefung/Erreichbarkeit "
                 "antwortet (ist das Netz des Dienstes gestört?). Sie zählt nicht."_s;
    return reached;
}

} // namespace

bool runHealthCheck(const CheckRequest &request, CheckRun *run, QString *error)
{
    const auto steadyStart = std::chrono::steady_clock::now();
    // One run at a time per root: the service's schedule and the check command would
    // each publish a list made from the one they read, and the later would undo the
    // earlier's changes. A lock left by a process that died is taken over.
    QLockFile lock(QDir(request.root).filePath(u".health.lock"_s));
    lock.setStaleLockTime(
            0); // a run may take longer than Qt's 30 s: stale only when its holder died
    // With a zero wait, a second run fails at once with a message instead of queueing behind the
    // first.
    if (!lock.tryLock(0)) {
        *error = u"Eine Senderprüfung läuft schon in diesem Ordner"_s;
        return false;
    }
    const QString listPath = publishedListPath(request.root);
    PublishedList list;
    if (!readPublishedList(listPath, &list, error))
        return false;
    HealthStore store(healthDatabasePath(request.root));
    if (!store.open(error))
        return false;
    // Checked before beginRun, so a run that cannot reach the network leaves no trace in the
    // store.
    if (!checkerReachesOut(request, error))
        return false;

    const qint64 now = request.now.toSecsSinceEpoch();
    *run = CheckRun {};
    run->started = now;
    run->id = store.beginRun(now);
    // The stored history of every station, keyed by number; each decision's new state replaces its
    // entry as the run goes.
    QMap<int, StationHealth> health = store.stations();
    const QList<CheckStation> stations = inCheckOrder(list.stations(), request.reports);

    QList<ListChange> changes;
    QList<HealthStore::Outcome> batch;
    // Turns false once a batch fails to record or the publish fails, and becomes the return value.
    bool stored = true;
    const auto flush = [&] {
        // record is called before && reads the old flag, so later batches are still written after
        // one has failed.
        stored = store.record(run->id, now, batch) && stored;
        batch.clear();
    };
    CatalogueCheck check(request.settings.limits, request.settings.connections);
    const bool complete = check.run(
            stations,
            [&](const CheckStation &s, const ProbeResult &probe) {
                const ListedStation listed { s.nr, s.url, s.name, s.listedBitrate };
                const HealthDecision d = judgeStation(
                        listed, health.value(s.nr), probe, now, request.settings.rules);
                health.insert(s.nr, d.next);
                ++run->checked;
                probe.ok ? ++run->reachable : ++run->failing;
                if (d.drop)
                    changes << ListChange { now, s.nr, ListChange::Kind::Dropped, s.name, s.url,
                        {} };
                if (d.moveTo)
                    changes << ListChange { now, s.nr, ListChange::Kind::Moved, s.name, s.url,
                        *d.moveTo };
                if (d.bitrate)
                    changes << ListChange { now, s.nr, ListChange::Kind::Bitrate, s.name,
                        s.listedBitrate > 0 ? QString::number(s.listedBitrate) : QString(),
                        QString::number(*d.bitrate) };
                batch << HealthStore::Outcome { s.nr, probe, d.next };
                // Written every 200 outcomes; the call after the run writes the last partial
                // batch, also after an abort.
                if (batch.size() >= 200)
                    flush();
                if (request.progress && run->checked % 500 == 0)
                    request.progress(run->checked, int(stations.size()));
            },
            request.abort);
    flush();

    // An aborted run publishes nothing anyway; only a whole one is held back.
    run->held = complete && !request.settings.publishBeyondLimits
            ? beyondLimits(changes, int(stations.size()), request.settings)
            : QString();
    if (!run->held.isEmpty())
        std::fprintf(stderr, "kestrune-server: Senderprüfung nicht veröffentlicht: %s\n",
                qPrintable(run->held));
    if (complete && !changes.isEmpty() && run->held.isEmpty()) {
        const QList<ListChange> applied = applyChanges(&list, changes);
        QString publishError;
        if (publishList(listPath, list, request.now, &publishError)) {
            // The revision as published: read back rather than recomputed.
            PublishedList published;
            QString ignored;
            if (readPublishedList(listPath, &published, &ignored))
                run->revision = published.revision;
            store.addChanges(run->id, applied);
            // The totals count the changes as applied, not as proposed.
            for (const ListChange &c : applied) {
                switch (c.kind) {
                case ListChange::Kind::Dropped: ++run->dropped; break;
                case ListChange::Kind::Moved: ++run->moved; break;
                case ListChange::Kind::Bitrate: ++run->corrected; break;
                }
            }
        } else {
            *error = publishError;
            // The publish error becomes the message; the run is still purged and finished below,
            // but the call reports failure.
            stored = false;
        }
    }
    // Reached after an abort, a held run or a publish error alike, so old records are purged and
    // the run is closed in each of these cases.
    store.purge(now, request.settings.keepDays);
    run->complete = complete;
    run->durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - steadyStart)
                              .count();
    store.finishRun(*run);
    // A message from a failed publish is kept; the generic one covers only failed batches.
    if (!stored && error->isEmpty())
        *error = u"health.sqlite: Ergebnisse nicht gespeichert"_s;
    return stored;
}
