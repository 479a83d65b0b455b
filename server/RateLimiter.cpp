/*
 * A sliding-window limiter. take() tests every key under one lock before stamping any, so a
 * refused request leaves no stamp even on keys that still had room.
 */
#include "RateLimiter.h"

namespace {
constexpr auto kWindow = std::chrono::hours(1);
}

int RateLimiter::take(std::initializer_list<Check> checks, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (now - m_lastPrune > std::chrono::minutes(1))
        prune(now);
    int index = 0;
    for (const Check &c : checks) {
        if (c.perHour > 0) {
            auto &stamps = m_stamps[c.key];
            // Stamps exactly one hour old count as expired. With perHour 3 and stamps at minutes
            // 0, 10 and 59, a request at minute 60 drops the first stamp and finds room.
            while (!stamps.empty() && now - stamps.front() >= kWindow)
                stamps.pop_front();
            if (int(stamps.size()) >= c.perHour)
                return index;
        }
        ++index;
    }
    for (const Check &c : checks) {
        if (c.perHour > 0)
            m_stamps[c.key].push_back(now);
    }
    return -1;
}

void RateLimiter::prune(Clock::time_point now)
{
    m_lastPrune = now;
    for (auto it = m_stamps.begin(); it != m_stamps.end();) {
        if (it->empty() || now - it->back() >= kWindow)
            it = m_stamps.erase(it);
        else
            ++it;
    }
}
