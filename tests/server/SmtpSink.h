#pragma once

#include <QByteArray>
#include <QList>

#include <mutex>
#include <thread>

// A minimal SMTP server on 127.0.0.1 that accepts every mail and keeps what it got
// (envelope lines and data), for the mail-sending test. One connection at a time.
class SmtpSink {
public:
    SmtpSink();
    ~SmtpSink();
    int port() const { return m_port; }

    struct Mail {
        QByteArray from, to, data;
    };
    QList<Mail> mails();

private:
    void serve();
    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    QList<Mail> m_mails; // guarded by m_mutex
    std::thread m_thread;
};
