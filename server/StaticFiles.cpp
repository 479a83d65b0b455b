/*
 * Serves a fixed set of named files from the root folder out of memory and keeps them in step with
 * the disk. Each slot keeps the last stamp seen (device, inode, size and mtime in nanoseconds) and
 * the stamp served. reload() compares two stats a settle time apart, while look() loads a file
 * only once two successive calls see the same changed stamp. m_loadMutex keeps loaders apart, and
 * m_mutex guards only the file pointer, so get() never waits on a disk read.
 */
#include "StaticFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Only the names given here are ever served; get() of any other name returns null.
StaticFiles::StaticFiles(QString root, QList<Entry> entries)
    : m_root(std::move(root))
{
    for (const Entry &e : entries)
        m_slots[e.name].type = e.type;
}

// The default Stamp doubles as "not there": any stat failure or a non-regular file returns it with
// the reason set.
StaticFiles::Stamp StaticFiles::stampOf(const QString &name, QString *reason) const
{
    struct stat st { };
    const QByteArray path = QFile::encodeName(QDir(m_root).filePath(name));
    if (::stat(path.constData(), &st) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = u"keine gewöhnliche Datei"_s;
        return {};
    }
    return { qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

void StaticFiles::load(const QString &name, Slot &slot, const Stamp &stamp)
{
    const QByteArray path = QFile::encodeName(QDir(m_root).filePath(name));
    QString reason;
    std::shared_ptr<StaticFile> file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st { };
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        // Reads as many bytes as fstat reported. A file that shrank meanwhile gives a short read;
        // one that grew shows up in the stamp checks below.
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        const Stamp opened { qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
        QString ignored;
        if (got != bytes.size()) {
            reason = u"nicht vollständig lesbar"_s;
        } else if (opened != stamp || stampOf(name, &ignored) != stamp) {
            // Changed while being read: the next look takes it once it has settled.
            slot.seen = {};
            if (fd >= 0)
                ::close(fd);
            return;
        } else {
            file = std::make_shared<StaticFile>();
            file->type = slot.type;
            // The ETag is the first 32 hex digits of the content's SHA-256 in quotes, so equal
            // content gives an equal tag whatever its mtime.
            file->etag = '"'
                    + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32)
                    + '"';
            file->modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
            file->bytes = std::make_shared<const QByteArray>(std::move(bytes));
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (!file) {
        if (reason != slot.missingReason)
            std::fprintf(stderr, "kestrune-server: %s nicht lesbar: %s\n", qPrintable(name),
                    qPrintable(reason));
        slot.missingReason = reason;
        // A file that went away is no longer served; one that could not be read keeps
        // its last good version.
        if (stamp == Stamp {}) {
            std::lock_guard lock(m_mutex);
            slot.file.reset();
        }
        // served is set even when loading failed, so look() skips that same unreadable stamp and
        // tries again only once the stamp changes.
        slot.served = stamp;
        return;
    }
    slot.missingReason.clear();
    slot.served = stamp;
    std::lock_guard lock(m_mutex);
    slot.file = std::move(file);
}

void StaticFiles::forget(const QString &name, Slot &slot, const QString &reason, bool log)
{
    if (log)
        std::fprintf(stderr, "kestrune-server: %s fehlt im Ordner %s: %s\n", qPrintable(name),
                qPrintable(m_root), qPrintable(reason));
    slot.missingReason = reason;
    // Clearing served means the file is loaded again whatever stamp it has when it reappears.
    slot.served = Stamp {};
    std::lock_guard lock(m_mutex);
    slot.file.reset();
}

void StaticFiles::reload(int settleMs)
{
    // Serialises reload() and look(), which both change slot fields.
    std::lock_guard loading(m_loadMutex);
    // Two looks a moment apart: a file copied in place keeps growing between them, and
    // half of it must never be served.
    std::map<QString, Stamp> first;
    for (const auto &[name, slot] : m_slots) {
        QString ignored;
        first[name] = stampOf(name, &ignored);
    }
    if (settleMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    for (auto &[name, slot] : m_slots) {
        QString reason;
        const Stamp stamp = stampOf(name, &reason);
        slot.seen = stamp;
        if (stamp == Stamp {}) {
            // reload() logs a missing file only when the reason differs from the last one, so a
            // file that stays missing is reported once per reason.
            forget(name, slot, reason, reason != slot.missingReason);
            continue;
        }
        if (stamp != first[name]) {
            std::fprintf(stderr, "kestrune-server: %s wird noch geschrieben, später geladen\n",
                    qPrintable(name));
            continue; // the next look takes it once it has settled
        }
        load(name, slot, stamp);
    }
}

void StaticFiles::look()
{
    std::lock_guard loading(m_loadMutex);
    for (auto &[name, slot] : m_slots) {
        QString reason;
        const Stamp stamp = stampOf(name, &reason);
        // A stamp counts only when it equals the one from the previous look(), so a file is loaded
        // at the earliest on the second look after it changes.
        const bool settled = stamp == slot.seen;
        slot.seen = stamp;
        if (!settled || stamp == slot.served)
            continue;
        if (stamp == Stamp {}) {
            // This branch is reached once per disappearance: afterwards served is empty and equals
            // the missing stamp, so look() skips the file.
            forget(name, slot, reason, true);
            continue;
        }
        load(name, slot, stamp);
        if (slot.served == stamp)
            std::fprintf(stderr, "kestrune-server: %s neu geladen\n", qPrintable(name));
    }
}

std::shared_ptr<const StaticFile> StaticFiles::get(const QString &name) const
{
    // The returned shared pointer keeps the old content alive for a request even after a later
    // load replaces the slot's file.
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(name);
    return it == m_slots.end() ? nullptr : it->second.file;
}
