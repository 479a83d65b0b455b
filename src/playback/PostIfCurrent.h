#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <functional>

// Runs fn on the receiver's thread, queued, unless a newer stream has started by then:
// `current` no longer holds `generation`. What an engine thread learnt of a stream
// that has been replaced meanwhile is dropped there. Dropped as well when the receiver
// is gone.
inline void postIfCurrent(QObject *receiver, const std::atomic<quint64> &current,
        quint64 generation, std::function<void()> fn)
{
    QMetaObject::invokeMethod(
            receiver,
            [&current, generation, fn = std::move(fn)] {
                if (generation == current.load())
                    fn();
            },
            Qt::QueuedConnection);
}
