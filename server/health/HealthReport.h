#pragma once

#include "HealthStore.h"

#include <QString>

#include <optional>

// The operator's view of the check: the last run (start, duration, checked, reachable,
// failing, dropped, moved, corrected) and the stations failing longest, as plain text
// (`kestrune-server report`) or as a small German page (GET /status).
struct HealthOverview {
    std::optional<CheckRun> lastRun;
    QList<FailingStation> failingLongest;
};

HealthOverview readOverview(HealthStore &store, int failingLimit = 20);
QString reportText(const HealthOverview &overview);
QString reportPage(const HealthOverview &overview);
