#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

// The files the service hands out, read once and served from memory. A changed file is
// taken up only when it has stayed unchanged between two looks (so a copy still being
// written is not served half), and swapped in whole: a request sees the old or the new
// version, never a mix. Publishing by writing beside and renaming is seen at the next
// look; SIGHUP (reload()) takes every file that stays unchanged over a short settling
// time at once, and leaves one still being written (a copy in progress) to the next
// settled look.
struct StaticFile {
    std::shared_ptr<const QByteArray> bytes;
    QByteArray type; // Content-Type
    QByteArray etag; // quoted
    QDateTime modified; // UTC, whole seconds
};

class StaticFiles {
public:
    struct Entry {
        QString name; // file name in the root
        QByteArray type;
    };
    StaticFiles(QString root, QList<Entry> entries);

    // Reads every file that stays unchanged over `settleMs`, whatever changed before;
    // logs each that is missing and why. Blocks for settleMs.
    static constexpr int kSettleMs = 200;
    void reload(int settleMs = kSettleMs);
    // Takes up files that changed and have been unchanged since the previous look.
    void look();
    // The current version, or null when the file is missing.
    std::shared_ptr<const StaticFile> get(const QString &name) const;

private:
    struct Stamp {
        qint64 dev = -1, inode = -1, size = -1, mtimeNs = -1;
        bool operator==(const Stamp &) const = default;
    };
    struct Slot {
        QByteArray type;
        Stamp served; // what the current version was read from
        Stamp seen; // what the previous look saw
        std::shared_ptr<const StaticFile> file;
        QString missingReason; // logged once per reason
    };
    void load(const QString &name, Slot &slot, const Stamp &stamp);
    // The file is gone: it is no longer served, and why goes to the log.
    void forget(const QString &name, Slot &slot, const QString &reason, bool log);
    Stamp stampOf(const QString &name, QString *reason) const;

    const QString m_root;
    mutable std::mutex m_mutex; // guards m_slots' files; look/reload run on one thread each
    std::mutex m_loadMutex; // one look or reload at a time
    std::map<QString, Slot> m_slots;
};
