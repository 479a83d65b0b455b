#pragma once

#include "CatalogueCheck.h"
#include "HealthRules.h"
#include "HealthStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

struct FaultReport;

// The section [Pruefung] of the settings.
struct HealthSettings {
    int intervalHours = 6; // in the running service; 0: no schedule
    int connections = 32;
    ProbeLimits limits;
    HealthRuleSettings rules;
    int keepDays = 7; // probe results in health.sqlite (about 1.3 MiB per run of 8000)
    // A run that would drop or change more than these shares of the list publishes
    // nothing: a fault of the checker's own (its network down) must never empty the
    // catalogue. The operator publishes such a run with `check --freigeben`.
    double maxDroppedPercent = 2;
    double maxChangedPercent = 5;
    bool publishBeyondLimits = false; // check --freigeben
    // Addresses the checker must reach (any HTTP answer counts); when none answers, the
    // run counts nowhere. Empty: no such check.
    QStringList reachability;
};

// One full check of the published list DIR/listupdate.txt: every station probed (the
// reported ones first), judged by the rules, recorded in DIR/health.sqlite, and, when
// something changed, the next revision of the list published beside the old one.
// Runs on the calling thread for as long as the check takes; `now` is the time the
// rules see (the real clock, or a test's).
struct CheckRequest {
    QString root;
    HealthSettings settings;
    QDateTime now;
    QList<FaultReport> reports; // stations to look at first
    const std::atomic<bool> *abort = nullptr;
    std::function<void(int done, int total)> progress; // every 500 stations
};

// False with a German message when the list or the store cannot be used, or when none
// of the reachability addresses answers (then nothing is recorded); an aborted run is
// recorded as incomplete and publishes nothing, and a run beyond the limits is recorded
// with its reason in `held` and publishes nothing.
bool runHealthCheck(const CheckRequest &request, CheckRun *run, QString *error);

QString healthDatabasePath(const QString &root);
QString publishedListPath(const QString &root);
