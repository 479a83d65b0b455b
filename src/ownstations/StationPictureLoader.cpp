/*
 * Runs each fetch on a thread of its own and keeps the threads in m_jobs until they are joined.
 * Outcomes are posted to the GUI thread, and one shared cancel flag ends every download when the
 * loader is destroyed.
 */
#include "StationPictureLoader.h"

#include "StationPicture.h"

StationPictureLoader::StationPictureLoader(QObject *parent)
    : QObject(parent)
{
}

StationPictureLoader::~StationPictureLoader()
{
    // Set first, so running downloads stop early and post nothing.
    m_cancel.store(true);
    for (const auto &job : m_jobs)
        job->thread.join();
}

void StationPictureLoader::reapFinished()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

void StationPictureLoader::fetch(const QString &url, quint64 token)
{
    // Joins the threads whose done flag is set, so the list holds only running or unjoined jobs.
    reapFinished();
    auto job = std::make_unique<Job>();
    Job *raw = job.get();
    raw->thread = std::thread([this, raw, url, token] {
        const std::optional<QByteArray> bytes = downloadStationPicture(url, &m_cancel);
        if (!m_cancel.load()) {
            // Queued to the GUI thread; dropped there if the loader is gone by then.
            QMetaObject::invokeMethod(
                    this,
                    [this, token, b = bytes.value_or(QByteArray()), ok = bytes.has_value()] {
                        emit fetched(token, b, ok);
                    },
                    Qt::QueuedConnection);
        }
        raw->done.store(true);
    });
    m_jobs.push_back(std::move(job));
}
