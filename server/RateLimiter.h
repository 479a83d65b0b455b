#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <initializer_list>
#include <mutex>

// Counts requests per key over the last hour (a sliding window). A key never keeps more
// stamps than its limit, and keys whose stamps all expired are dropped, so the memory
// stays bounded by the traffic of one hour. Any thread may call.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    struct Check {
        QString key;
        int perHour = 0; // 0: no limit for this key
    };

    // Takes one request on every key when all of them have room; otherwise takes
    // nothing and returns the index of the first full key. -1 when taken.
    int take(std::initializer_list<Check> checks, Clock::time_point now = Clock::now());

private:
    void prune(Clock::time_point now);

    std::mutex m_mutex;
    QHash<QString, std::deque<Clock::time_point>> m_stamps; // guarded
    Clock::time_point m_lastPrune; // guarded
};
