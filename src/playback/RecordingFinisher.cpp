#include "RecordingFinisher.h"

#include "AdtsToMp4.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcRecordingFiles, "kestrune.recording")

RecordingFinisher::RecordingFinisher()
    : m_thread([this] { run(); })
{
}

RecordingFinisher::~RecordingFinisher()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RecordingFinisher::finish(const QString &path, RecordFormat format, const RecordingInfo &info)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back({ Job::Kind::Finish, path, format, info });
    }
    m_wake.notify_all();
}

void RecordingFinisher::remove(const QString &path)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back({ Job::Kind::Remove, path, RecordFormat::Unknown, {} });
    }
    m_wake.notify_all();
}

void RecordingFinisher::sweep(const QString &folder)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back({ Job::Kind::Sweep, folder, RecordFormat::Unknown, {} });
    }
    m_wake.notify_all();
}

void RecordingFinisher::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

QString RecordingFinisher::finishedName(const QString &path)
{
    return path.endsWith(u".aac"_s) ? path.chopped(4) + u".m4a"_s : path;
}

void RecordingFinisher::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            if (m_stop)
                return;
            continue;
        }
        const Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        switch (job.kind) {
        case Job::Kind::Remove: {
            QFile::remove(job.path);
            const QString finished = finishedName(job.path);
            if (finished != job.path)
                QFile::remove(finished);
            break;
        }
        case Job::Kind::Sweep: {
            // Jobs run one at a time: no finishing is under way while this runs.
            const QDir dir(job.path);
            for (const QString &name :
                    dir.entryList({ u".Kestrune-??????.part"_s }, QDir::Files | QDir::Hidden))
                QFile::remove(dir.filePath(name));
            break;
        }
        case Job::Kind::Finish:
            finishFile(job);
            break;
        }
        lock.lock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

void RecordingFinisher::finishFile(const Job &job)
{
    QString error;
    if (job.format == RecordFormat::Mp3) {
        if (!tagMp3(job.path, job.info, &error))
            qCWarning(lcRecordingFiles) << "tag not written" << job.path << error;
        return;
    }
    if (job.format != RecordFormat::Aac)
        return;
    // The .m4a file is made under a hidden name beside the recording and takes its
    // final name only when complete; the ADTS file goes last.
    const QString finished = finishedName(job.path);
    QString partName;
    {
        QTemporaryFile part(QFileInfo(job.path).absolutePath() + u"/.Kestrune-XXXXXX.part"_s);
        if (!part.open()) {
            qCWarning(lcRecordingFiles) << "no room for the MP4 file" << part.errorString();
            return;
        }
        part.setAutoRemove(false); // it goes below, or becomes the .m4a file
        partName = part.fileName();
    }
    if (!remuxAdtsToMp4(job.path, partName, &error)) {
        qCWarning(lcRecordingFiles) << "ADTS file kept" << job.path << error;
        QFile::remove(partName);
        return;
    }
    if (!tagMp4(partName, job.info, &error))
        qCWarning(lcRecordingFiles) << "MP4 tag not written" << finished << error;
    // A temporary file is private to its owner; the recording is not.
    QFile::setPermissions(partName, QFile::permissions(job.path));
    if (!QFile::rename(partName, finished)) { // never over a file of that name
        qCWarning(lcRecordingFiles) << "ADTS file kept: the MP4 name is taken" << finished;
        QFile::remove(partName);
        return;
    }
    QFile::remove(job.path);
}
