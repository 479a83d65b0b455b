/*
 * Builds plain-text mails and sends the outbox's due mails over SMTP with libcurl on a thread of
 * their own. composeMail writes the headers and a quoted-printable body. run asks Outbox::dueMails
 * for up to 20 mails at a time, passes each one to send, and records the result with markSent or
 * markFailed. Between rounds it sleeps on m_wake for up to a minute. m_mutex guards m_settings and
 * m_woken, while m_stopping is atomic so that the libcurl progress callback can read it during a
 * transfer.
 */
#include "MailSender.h"

#include <QLocale>

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Quoted-printable lines of at most 76 characters. A "." at the start of a line is
// encoded too, so no line can end the SMTP data early whatever the relay does.
QByteArray quotedPrintable(const QByteArray &text)
{
    QByteArray out;
    const QList<QByteArray> lines = text.split('\n');
    // Lines are split at "\n" and a trailing "\r" is dropped, so LF and CRLF input both come out
    // as CRLF. No CRLF follows the last line, because composeMail adds it.
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        if (line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const uchar c = uchar(line.at(i));
            const bool last = i + 1 == line.size();
            QByteArray token;
            // Printable ASCII other than "=" passes as it is. A blank or tab passes too, unless it
            // ends the line. Everything else becomes "=XX", so "ä" (UTF-8 C3 A4) becomes "=C3=A4".
            if ((c >= 33 && c <= 126 && c != '=' && !(c == '.' && i == 0))
                    || ((c == ' ' || c == '\t') && !last))
                token = QByteArray(1, char(c));
            else
                token = '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            // A soft break is put in before a token would pass column 75, so with its "=" no line
            // exceeds 76. Tokens are never split, so "=XX" always stays whole.
            if (column + token.size() > 75) {
                out += "=\r\n";
                column = 0;
            }
            out += token;
            column += int(token.size());
        }
        if (n + 1 < lines.size())
            out += "\r\n";
    }
    return out;
}

struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    // Hands libcurl at most size * count bytes per call, starting where the last call stopped.
    // Returning 0 at the end of the data tells libcurl the upload is complete.
    const size_t n = std::min(size * count, size_t(u->data.size() - u->offset));
    std::memcpy(buffer, u->data.constData() + u->offset, n);
    u->offset += qsizetype(n);
    return n;
}

} // namespace

namespace {

QByteArray composeMail(const QString &from, const QString &to, const QByteArray &subject,
        const QString &text, const QDateTime &date)
{
    const QString domain = from.section(u'@', 1);
    QByteArray mail;
    mail += "From: " + from.toUtf8() + "\r\n";
    mail += "To: " + to.toUtf8() + "\r\n";
    mail += "Subject: " + subject + "\r\n";
    // The date is written in the C locale with a fixed +0000 offset after converting to UTC.
    mail += "Date: "
            + QLocale::c().toString(date.toUTC(), u"ddd, dd MMM yyyy hh:mm:ss +0000"_s).toUtf8()
            + "\r\n";
    // The Message-ID is made from the send time in milliseconds, a hash of the recipient and the
    // text, and the part of from after its first "@".
    mail += "Message-ID: <" + QByteArray::number(date.toMSecsSinceEpoch()) + '.'
            + QByteArray::number(qHash(to + text), 16) + ".merkzettel@" + domain.toUtf8()
            + ">\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: quoted-printable\r\n";
    mail += "\r\n";
    mail += quotedPrintable(text.toUtf8());
    mail += "\r\n";
    return mail;
}

} // namespace

QByteArray composeNotepadMail(
        const QString &from, const QString &to, const QString &notes, const QDateTime &date)
{
    // This subject is plain ASCII, so it goes into the header without an encoded word.
    return composeMail(from, to, "Kestrune - Merkzettel", notes, date);
}

QByteArray composeConfirmationMail(
        const QString &from, const QString &to, const QString &link, const QDateTime &date)
{
    const QString text = u"Hallo,\n\n"
                         "an diese Adresse sollen Merkzettel aus dem Radioprogramm Kestrune"
                         " geschickt werden. Wenn Sie das wünschen, bestätigen Sie die Adresse"
                         " bitte mit diesem Link:\n\n"_s
            + link
            + u"\n\nDer Link gilt 24 Stunden. Ohne Bestätigung werden die wartenden"
              " Merkzettel gelöscht und keine weiteren Mails an diese Adresse geschickt.\n"
              "Wenn Sie nichts angefordert haben, können Sie diese Mail einfach löschen.\n"_s;
    // "bestätigen" needs an encoded word in the header.
    return composeMail(from, to, "=?UTF-8?Q?Kestrune_-_E-Mail-Adresse_best=C3=A4tigen?=", text,
            date);
}


MailSender::MailSender(Outbox &outbox, SmtpSettings settings)
    : m_outbox(outbox)
    , m_settings(std::move(settings))
{
}

MailSender::~MailSender()
{
    stop();
}

void MailSender::start()
{
    // Call start at most once: assigning a new thread to a std::thread that is still joinable
    // terminates the program.
    m_thread = std::thread([this] { run(); });
}

void MailSender::wake()
{
    {
        std::lock_guard lock(m_mutex);
        // m_woken is set under the lock before the notify. A wake that arrives while the thread is
        // sending is therefore kept, and the wait predicate sees it next time.
        m_woken = true;
    }
    m_wake.notify_one();
}

void MailSender::setSettings(const SmtpSettings &settings)
{
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

void MailSender::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // m_stopping is set under the mutex even though it is atomic. Otherwise the mail thread
        // could test the predicate, miss this store, and then sleep through the notify for up to a
        // minute.
        m_stopping = true;
    }
    m_wake.notify_one();
    // The joinable check lets stop run twice, once by hand and again from the destructor, and also
    // run when start never ran.
    if (m_thread.joinable())
        m_thread.join();
}

namespace {
const char *kindName(Outbox::Kind kind)
{
    return kind == Outbox::Kind::Confirmation ? "Bestätigung" : "Merkzettel";
}
} // namespace

void MailSender::run()
{
    pthread_setname_np(pthread_self(), "mail");
    while (!m_stopping) {
        // In batches: a long queue behind a refusing relay is never loaded at once.
        for (;;) {
            // A full batch of 20 means more mails may be due, so the loop fetches again at once. A
            // failed mail gets a later naechster_versuch, so it drops out of the next fetch
            // instead of being retried at once.
            const QList<Outbox::PendingMail> batch =
                    m_outbox.dueMails(QDateTime::currentDateTimeUtc(), 20);
            for (const Outbox::PendingMail &mail : batch) {
                if (m_stopping)
                    return;
                QString error;
                // Sent, Refused and Failed are all recorded. markFailed returns true when the mail
                // is given up, and attempts + 1 counts the attempt just made.
                const Outcome outcome = send(mail, &error);
                const long long id = mail.id;
                if (outcome == Outcome::Stopped)
                    return; // stays waiting, this attempt not counted
                if (outcome == Outcome::Sent) {
                    m_outbox.markSent(mail.id, QDateTime::currentDateTimeUtc());
                    std::fprintf(stderr, "kestrune-server: Mail %lld (%s) gesendet\n", id,
                            kindName(mail.kind));
                } else if (m_outbox.markFailed(mail.id, mail.attempts,
                                   outcome == Outcome::Refused, error,
                                   QDateTime::currentDateTimeUtc())) {
                    std::fprintf(stderr, "kestrune-server: Mail %lld (%s) aufgegeben nach %d "
                                         "Versuch(en): %s\n",
                            id, kindName(mail.kind), mail.attempts + 1, qPrintable(error));
                } else {
                    std::fprintf(stderr,
                            "kestrune-server: Mail %lld (%s) nicht gesendet (Versuch %d von %d): "
                            "%s\n",
                            id, kindName(mail.kind), mail.attempts + 1, Outbox::kMaxAttempts,
                            qPrintable(error));
                }
            }
            if (batch.size() < 20)
                break;
        }
        std::unique_lock lock(m_mutex);
        // Returns after one minute, or earlier on wake or stop. Clearing m_woken makes one wake
        // cause one extra pass.
        m_wake.wait_for(lock, std::chrono::minutes(1), [this] { return m_woken || m_stopping; });
        m_woken = false;
    }
}

namespace {
// Called by libcurl about once a second even while the relay says nothing.
int abortWhenStopping(void *stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which send
    // turns into Outcome::Stopped.
    return static_cast<std::atomic<bool> *>(stopping)->load() ? 1 : 0;
}
} // namespace

MailSender::Outcome MailSender::send(const Outbox::PendingMail &mail, QString *error)
{
    // The settings are copied once under the lock, so a setSettings during a transfer only affects
    // the next mail.
    SmtpSettings settings;
    {
        std::lock_guard lock(m_mutex);
        settings = m_settings;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // For a confirmation mail, mail.text holds the link rather than notes.
    Upload upload { mail.kind == Outbox::Kind::Confirmation
                    ? composeConfirmationMail(settings.from, mail.address, mail.text, now)
                    : composeNotepadMail(settings.from, mail.address, mail.text, now) };
    CURL *curl = curl_easy_init();
    if (!curl) {
        *error = u"curl_easy_init failed"_s;
        return Outcome::Failed;
    }
    const QByteArray url = settings.relay.toUtf8();
    const QByteArray from = '<' + settings.from.toUtf8() + '>';
    const QByteArray to = '<' + mail.address.toUtf8() + '>';
    const QByteArray user = settings.user.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for its timeouts, which is needed on a thread other than
    // the main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Progress must be switched on, or libcurl never calls the XFERINFO callback that stop relies
    // on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenStopping);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_stopping);
    // Only smtp and smtps are allowed, so a relay URL of any other scheme fails the transfer.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (settings.startTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode rc = curl_easy_perform(curl);
    long reply = 0;
    // The reply code is read even after a failure. A 5xx reply gives Refused, which is final.
    // Anything else, including 4xx or no reply (0), gives Failed and is retried.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    if (rc != CURLE_OK)
        *error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK)
        return Outcome::Sent;
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return Outcome::Stopped;
    if (reply >= 500 && reply < 600) {
        *error = u"SMTP "_s + QString::number(reply) + u": "_s + *error;
        return Outcome::Refused;
    }
    return Outcome::Failed;
}
