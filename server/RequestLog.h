#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The request log, written to standard error by a thread of its own ("log"): a slow
// reader of the log (a full pipe, a busy journal) never holds up a request. Lines
// beyond the queue's bound are dropped and counted; the count is logged once the
// queue has room again.
class RequestLog {
public:
    explicit RequestLog(size_t maxLines = 10000);
    ~RequestLog(); // writes what is queued, then ends the thread
    RequestLog(const RequestLog &) = delete;
    RequestLog &operator=(const RequestLog &) = delete;

    void add(QByteArray line); // any thread; line ends with '\n'

private:
    void run();

    const size_t m_maxLines;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_lines; // guarded by m_mutex
    size_t m_dropped = 0; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    std::thread m_thread;
};
