#pragma once

#include "StationProbe.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

// A station of the published list as the check sees it.
struct CheckStation {
    int nr = 0;
    QString url;
    QString name;
    int listedBitrate = 0; // kbit/s from the list, 0 when empty
};

// Probes many stations at once on the calling thread: one libcurl multi handle drives
// at most `connections` probes, each a chain of bounded requests (StationProbe). No
// station can hold the run longer than its probe's total deadline, and the run ends
// early when `abort` becomes true (checked at least every 200 ms).
class CatalogueCheck {
public:
    CatalogueCheck(ProbeLimits limits, int connections);

    // Probes in the given order (the first `connections` start at once, each finished
    // one makes room for the next); `done` runs on this thread for each station, in the
    // order they finish. False when aborted.
    bool run(const QList<CheckStation> &stations,
            const std::function<void(const CheckStation &, const ProbeResult &)> &done,
            const std::atomic<bool> *abort = nullptr);

private:
    const ProbeLimits m_limits;
    const int m_connections;
};
