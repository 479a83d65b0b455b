#pragma once

#include "Outbox.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct SmtpSettings {
    QString relay; // smtp://host:port or smtps://host:port; empty: mails stay in the outbox
    QString from; // sender address of the mails
    QString user; // empty: no login
    QString password; // from the environment, never from a file or the command line
    bool startTls = true; // require STARTTLS on smtp:// (smtps:// is encrypted anyway)
};

// The notepad mail: plain text in UTF-8, quoted-printable, with the notes as the body.
QByteArray composeNotepadMail(
        const QString &from, const QString &to, const QString &notes, const QDateTime &date);

// Sends the outbox's waiting mails through the relay with libcurl, on a thread of its
// own ("mail"): when woken after a new mail, and once a minute for retries.
class MailSender {
public:
    MailSender(Outbox &outbox, SmtpSettings settings);
    ~MailSender();
    MailSender(const MailSender &) = delete;
    MailSender &operator=(const MailSender &) = delete;

    void start();
    void wake(); // any thread
    void stop(); // any thread but the mail thread; waits for it

private:
    void run();
    bool send(const Outbox::PendingMail &mail, QString *error);

    Outbox &m_outbox;
    const SmtpSettings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    std::thread m_thread;
};
