#pragma once

#include <QByteArray>
#include <QList>

#include <mutex>
#include <thread>

// A minimal SMTP server on 127.0.0.1 that accepts every mail and keeps what it got
// (envelope lines and data), for the mail-sending test. One connection at a time.
class SmtpSink {
public:
    enum class Mode {
        Accept,
        Refuse, // 550 to every recipient
        Stall, // takes the data and never answers it
    };
    explicit SmtpSink(Mode mode = Mode::Accept);
    ~SmtpSink();
    int port() const { return m_port; }

    struct Mail {
        QByteArray from, to, data;
    };
    QList<Mail> mails();
    int dataReceived(); // mails whose data arrived, answered or not

private:
    void serve();
    int m_listener = -1;
    int m_port = 0;
    Mode m_mode;
    int m_dataReceived = 0; // guarded by m_mutex
    std::mutex m_mutex;
    QList<Mail> m_mails; // guarded by m_mutex
    std::thread m_thread;
};
