#pragma once

#include "Outbox.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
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
// The German mail that asks the owner of an address to confirm it with the link.
QByteArray composeConfirmationMail(
        const QString &from, const QString &to, const QString &link, const QDateTime &date);

// Sends the outbox's waiting mails through the relay with libcurl, on a thread of its
// own ("mail"): when woken after a new mail, and once a minute for retries, in batches.
// A permanent refusal (5xx) gives a mail up at once; stop() cuts a transfer short
// within about a second, and the mail it carried stays waiting. Every sent, failed and
// given-up mail is logged by its number and kind, never with its content or address.
class MailSender {
public:
    MailSender(Outbox &outbox, SmtpSettings settings);
    ~MailSender();
    MailSender(const MailSender &) = delete;
    MailSender &operator=(const MailSender &) = delete;

    void start();
    void wake(); // any thread
    void stop(); // any thread but the mail thread; waits for it
    void setSettings(const SmtpSettings &settings); // any thread; for the next mail

private:
    void run();
    enum class Outcome { Sent, Failed, Refused, Stopped };
    Outcome send(const Outbox::PendingMail &mail, QString *error);

    Outbox &m_outbox;
    SmtpSettings m_settings; // guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false; // guarded by m_mutex
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};
