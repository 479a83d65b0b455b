#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Keeps a second copy of the program from running for the same user. The lock is a
// file holding the owner's process id: a lock left behind by a crashed instance names
// a process that no longer runs and is taken over.
class SingleInstance {
public:
    // lockPath empty: a per-user file in the runtime folder.
    explicit SingleInstance(const QString &lockPath = {});
    ~SingleInstance();

    // True when this process now holds the lock (or already held it).
    bool tryAcquire();

    static QString defaultLockPath();

private:
    std::unique_ptr<QLockFile> m_lock;
};
