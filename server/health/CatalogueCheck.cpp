/*
 * Runs a pool of station probes over one libcurl multi handle on the calling thread. Stations
 * start in list order until the pool is full. Each finished transfer goes back to its probe, which
 * either returns another handle to continue its chain or ends; an ended probe's result goes to
 * `done`, and its slot is refilled from the list. On abort, the remaining handles are detached
 * without reporting their stations.
 */
#include "CatalogueCheck.h"

#include <curl/curl.h>

extern "C" {
#include <libavutil/log.h>
}

#include <map>
#include <memory>

// At least one connection, so a zero or negative count still lets the run make progress.
CatalogueCheck::CatalogueCheck(ProbeLimits limits, int connections)
    : m_limits(limits)
    , m_connections(std::max(1, connections))
{
}

bool CatalogueCheck::run(const QList<CheckStation> &stations,
        const std::function<void(const CheckStation &, const ProbeResult &)> &done,
        const std::atomic<bool> *abort)
{
    // libavformat's complaints about a station's garbage are the station's failure, not
    // the log's business.
    av_log_set_level(AV_LOG_QUIET);
    CURLM *multi = curl_multi_init();
    if (!multi)
        return false;
    // Connections are not kept between probes: each station is another server.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long(m_connections));

    struct Active {
        qsizetype index;
        std::unique_ptr<StationProbe> probe;
    };
    // Keyed by the easy handle libcurl reports back, so a finished transfer finds its station and
    // probe.
    std::map<CURL *, Active> active;
    qsizetype next = 0;
    const auto finish = [&](qsizetype index, const StationProbe &probe) {
        done(stations.at(index), probe.result());
    };
    const auto launch = [&] {
        while (int(active.size()) < m_connections && next < stations.size()) {
            const qsizetype index = next++;
            auto probe = std::make_unique<StationProbe>(stations.at(index).url, m_limits);
            CURL *easy = probe->start();
            // A handle the multi handle refuses would never end: the probe fails at once.
            while (easy && curl_multi_add_handle(multi, easy) != CURLM_OK)
                easy = probe->finished(CURLE_FAILED_INIT);
            // No handle at all means the probe ended before any transfer, so its result is
            // reported now and the slot stays free for the next station.
            if (!easy) {
                finish(index, *probe);
                continue;
            }
            active.emplace(easy, Active { index, std::move(probe) });
        }
    };

    bool aborted = false;
    launch();
    while (!active.empty()) {
        if (abort && abort->load()) {
            aborted = true;
            break;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            CURL *easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            // Removed before the probe sees the result, so whatever handle it returns next, even
            // the same one, can be added again.
            curl_multi_remove_handle(multi, easy);
            auto it = active.find(easy);
            if (it == active.end())
                continue;
            Active a = std::move(it->second);
            active.erase(it);
            CURL *again = a.probe->finished(code);
            while (again && curl_multi_add_handle(multi, again) != CURLM_OK)
                again = a.probe->finished(CURLE_FAILED_INIT);
            if (again)
                active.emplace(again, std::move(a));
            else
                finish(a.index, *a.probe);
        }
        launch();
        if (!active.empty())
            curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    for (auto &[easy, a] : active)
        curl_multi_remove_handle(multi, easy);
    active.clear();
    curl_multi_cleanup(multi);
    return !aborted;
}
