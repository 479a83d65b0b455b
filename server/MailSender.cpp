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
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        if (line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const uchar c = uchar(line.at(i));
            const bool last = i + 1 == line.size();
            QByteArray token;
            if ((c >= 33 && c <= 126 && c != '=' && !(c == '.' && i == 0))
                    || ((c == ' ' || c == '\t') && !last))
                token = QByteArray(1, char(c));
            else
                token = '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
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
    const size_t n = std::min(size * count, size_t(u->data.size() - u->offset));
    std::memcpy(buffer, u->data.constData() + u->offset, n);
    u->offset += qsizetype(n);
    return n;
}

} // namespace

QByteArray composeNotepadMail(
        const QString &from, const QString &to, const QString &notes, const QDateTime &date)
{
    const QString domain = from.section(u'@', 1);
    QByteArray mail;
    mail += "From: " + from.toUtf8() + "\r\n";
    mail += "To: " + to.toUtf8() + "\r\n";
    mail += "Subject: Kestrune - Merkzettel\r\n";
    mail += "Date: "
            + QLocale::c().toString(date.toUTC(), u"ddd, dd MMM yyyy hh:mm:ss +0000"_s).toUtf8()
            + "\r\n";
    mail += "Message-ID: <" + QByteArray::number(date.toMSecsSinceEpoch()) + '.'
            + QByteArray::number(qHash(to + notes), 16) + ".merkzettel@" + domain.toUtf8()
            + ">\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: quoted-printable\r\n";
    mail += "\r\n";
    mail += quotedPrintable(notes.toUtf8());
    mail += "\r\n";
    return mail;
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
    m_thread = std::thread([this] { run(); });
}

void MailSender::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_one();
}

void MailSender::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void MailSender::run()
{
    pthread_setname_np(pthread_self(), "mail");
    for (;;) {
        for (const Outbox::PendingMail &mail : m_outbox.dueMails(QDateTime::currentDateTimeUtc())) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
            }
            QString error;
            if (send(mail, &error)) {
                m_outbox.markSent(mail.id, QDateTime::currentDateTimeUtc());
            } else {
                std::fprintf(stderr, "kestrune-server: mail %lld not sent: %s\n",
                        static_cast<long long>(mail.id), qPrintable(error));
                m_outbox.markFailed(mail.id, mail.attempts, error, QDateTime::currentDateTimeUtc());
            }
        }
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::minutes(1), [this] { return m_woken || m_stopping; });
        if (m_stopping)
            return;
        m_woken = false;
    }
}

bool MailSender::send(const Outbox::PendingMail &mail, QString *error)
{
    Upload upload { composeNotepadMail(
            m_settings.from, mail.address, mail.notes, QDateTime::currentDateTimeUtc()) };
    CURL *curl = curl_easy_init();
    if (!curl) {
        *error = u"curl_easy_init failed"_s;
        return false;
    }
    const QByteArray url = m_settings.relay.toUtf8();
    const QByteArray from = '<' + m_settings.from.toUtf8() + '>';
    const QByteArray to = '<' + mail.address.toUtf8() + '>';
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (m_settings.startTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK)
        *error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}
