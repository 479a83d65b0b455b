/*
 * add() on any thread appends to a bounded deque, and run() on its own thread swaps the whole
 * deque out under the mutex. It then writes the lines to standard error with the lock released, so
 * a blocked write never holds up add().
 */
#include "RequestLog.h"

#include <cstdio>
#include <pthread.h>

RequestLog::RequestLog(size_t maxLines)
    : m_maxLines(maxLines)
    , m_thread([this] { run(); })
{
}

RequestLog::~RequestLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void RequestLog::add(QByteArray line)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_lines.size() >= m_maxLines) {
            ++m_dropped;
            return;
        }
        m_lines.push_back(std::move(line));
    }
    m_wake.notify_one();
}

void RequestLog::run()
{
    pthread_setname_np(pthread_self(), "log");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
        // The thread stops only once the queue is empty, so the destructor still writes every line
        // queued before it.
        if (m_lines.empty() && m_stopping)
            return;
        std::deque<QByteArray> lines;
        lines.swap(m_lines);
        const size_t dropped = m_dropped;
        m_dropped = 0;
        lock.unlock();
        if (dropped > 0)
            std::fprintf(stderr, "kestrune-server: %zu Protokollzeilen verworfen (Ausgabe zu langsam)\n",
                    dropped);
        for (const QByteArray &line : lines)
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        lock.lock();
    }
}
