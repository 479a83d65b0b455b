#include "RecordingFinisher.h"

#include "AdtsToMp4.h"
#include "ProcessStamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcRecordingFiles, "kestrune.recording")

namespace {
// Synced before it takes a recording's place: after a power cut the renamed file is
// there whole, not as an empty name.
bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The format by the file's first bytes: a recording starts at a frame header. An MP3
// file that starts with a tag is finished already (Unknown).
RecordFormat formatOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return RecordFormat::Unknown;
    const QByteArray head = file.read(kMaxFrameHeaderBytes);
    const auto *bytes = reinterpret_cast<const unsigned char *>(head.constData());
    for (const RecordFormat f : { RecordFormat::Mp3, RecordFormat::Aac }) {
        if (frameLength(bytes, std::size_t(head.size()), f) > 0)
            return f;
    }
    return RecordFormat::Unknown;
}

// A file whose writer died ends where the writing stopped, often within a frame: it is
// cut back to its last whole frame (a decoder reports a frame cut off as an error).
void cutToWholeFrames(const QString &path, RecordFormat format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.size() == 0)
        return;
    const qint64 size = file.size();
    const uchar *bytes = file.map(0, size);
    if (!bytes)
        return;
    const auto end = qint64(wholeFramesEnd(bytes, std::size_t(size), format));
    file.unmap(const_cast<uchar *>(bytes));
    // No whole frame at all: not what a recording looks like, left as it is.
    if (end > 0 && end < size && file.resize(end))
        qCInfo(lcRecordingFiles) << "cut back to its last whole frame" << path << size << "->"
                                 << end;
}
} // namespace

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

void RecordingFinisher::push(Job job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void RecordingFinisher::finish(const QString &path, RecordFormat format, const RecordingInfo &info)
{
    push({ Job::Kind::Finish, path, format, info });
}

void RecordingFinisher::remove(const QString &path)
{
    push({ Job::Kind::Remove, path, RecordFormat::Unknown, {} });
}

void RecordingFinisher::sweep(const QString &folder)
{
    push({ Job::Kind::Sweep, folder, RecordFormat::Unknown, {} });
}

void RecordingFinisher::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

bool RecordingFinisher::stopping()
{
    const std::lock_guard lock(m_mutex);
    return m_stop;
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
            RecordingMarker::remove(job.path);
            break;
        }
        case Job::Kind::Sweep: {
            // Only what processes that are gone left: another recorder of this process
            // may be finishing a file in the same folder right now.
            const QDir dir(job.path);
            for (const QString &name :
                    dir.entryList({ u".Kestrune-*.part"_s }, QDir::Files | QDir::Hidden)) {
                if (partFileLeftBehind(name))
                    QFile::remove(dir.filePath(name));
            }
            recover(job.path);
            break;
        }
        case Job::Kind::Finish:
            finishFile(job.path, job.format, job.info);
            RecordingMarker::remove(job.path);
            break;
        }
        lock.lock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

void RecordingFinisher::finishFile(
        const QString &path, RecordFormat format, const RecordingInfo &info)
{
    if (format != RecordFormat::Mp3 && format != RecordFormat::Aac)
        return;
    step(Step::Started, path);
    // The finished file is made under a short hidden name beside the recording (the
    // recording's own may be close to the 255 bytes a name can have) and takes its final
    // name only when complete: a full disk or the program's end leaves the recording as
    // it is.
    QString partName;
    {
        QTemporaryFile part(partFileTemplate(QFileInfo(path).path()));
        if (!part.open()) {
            qCWarning(lcRecordingFiles) << "no room for the finished file" << part.errorString();
            return;
        }
        part.setAutoRemove(false); // it goes below, or becomes the finished file
        partName = part.fileName();
    }
    QString error;
    if (format == RecordFormat::Mp3) {
        if (!writeTaggedMp3(path, info, partName, &error)) {
            qCWarning(lcRecordingFiles) << "tag not written" << path << error;
            QFile::remove(partName);
            return;
        }
    } else {
        if (!remuxAdtsToMp4(path, partName, &error)) {
            qCWarning(lcRecordingFiles) << "ADTS file kept" << path << error;
            QFile::remove(partName);
            return;
        }
        if (!tagMp4(partName, info, &error))
            qCWarning(lcRecordingFiles) << "MP4 tag not written" << path << error;
        if (!syncFile(partName)) {
            qCWarning(lcRecordingFiles) << "ADTS file kept: the MP4 file was not written" << path;
            QFile::remove(partName);
            return;
        }
    }
    // A temporary file is private to its owner; the recording is not.
    QFile::setPermissions(partName, QFile::permissions(path));
    step(Step::PartReady, path);
    const QString finished = finishedName(path);
    if (format == RecordFormat::Mp3) {
        // rename() replaces the recording with its tagged copy in one step.
        if (::rename(QFile::encodeName(partName).constData(), QFile::encodeName(path).constData())
                != 0) {
            qCWarning(lcRecordingFiles) << "tag not written: no rename" << path;
            QFile::remove(partName);
            return;
        }
        step(Step::Renamed, path);
    } else {
        if (!QFile::rename(partName, finished)) { // never over a file of that name
            qCWarning(lcRecordingFiles) << "ADTS file kept: the MP4 name is taken" << finished;
            QFile::remove(partName);
            return;
        }
        step(Step::Renamed, path);
        if (finished != path)
            QFile::remove(path);
    }
    step(Step::Finished, path);
}

void RecordingFinisher::recover(const QString &folder)
{
    for (const QString &marker : RecordingMarker::markersIn(folder)) {
        if (stopping())
            return; // the rest waits for the next start
        const std::optional<UnfinishedRecording> file = RecordingMarker::claim(marker);
        if (!file)
            continue;
        qCInfo(lcRecordingFiles) << "finishing what a process that is gone left" << file->path;
        recoverFile(*file);
        QFile::remove(marker);
    }
}

void RecordingFinisher::recoverFile(const UnfinishedRecording &file)
{
    if (!QFileInfo::exists(file.path))
        return; // finished to the end (the .m4a made, the ADTS file gone), or removed
    const RecordFormat format = formatOf(file.path);
    if (format == RecordFormat::Unknown)
        return; // an MP3 file tagged already (its tag in front), or nothing we wrote
    cutToWholeFrames(file.path, format);
    const QString finished = finishedName(file.path);
    if (finished != file.path && QFileInfo::exists(finished)) {
        // The .m4a file was complete and only the ADTS file was left; or another file
        // has that name, and the ADTS file stays (cut back: it decodes to its end).
        if (mp4TaggedAs(finished, file.info))
            QFile::remove(file.path);
        else
            qCWarning(lcRecordingFiles) << "ADTS file kept: the MP4 name is taken" << finished;
        return;
    }
    finishFile(file.path, format, file.info);
}
