#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <curl/curl.h>

#include <csignal>

bool ServerProcess::start(const QString &root, const QStringList &extraArgs)
{
    m_process.setProgram(QStringLiteral(KESTRUNE_SERVER_BIN));
    m_process.setArguments(QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                   QStringLiteral("--root"), root }
            + extraArgs);
    m_process.start();
    if (!m_process.waitForStarted(20000))
        return false;
    // The first line names the address: "kestrune-server: http://127.0.0.1:PORT/ ...".
    const QDeadlineTimer deadline(20000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired()
            && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(deadline.remainingTime()));
        out += m_process.readAllStandardOutput();
    }
    const auto m = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"))
                           .match(QString::fromUtf8(out));
    m_port = m.hasMatch() ? m.captured(1).toInt() : 0;
    return m_port > 0;
}

ServerProcess::~ServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        stop();
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ServerProcess::url(const char *path) const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port) + QString::fromUtf8(path);
}

int ServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitCode();
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(20000))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray ServerProcess::stderrText()
{
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

namespace {

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

HttpAnswer perform(CURL *curl, const QString &url)
{
    HttpAnswer answer;
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L); // "/../x" goes out as written
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        char *type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        answer.contentType = type ? QByteArray(type) : QByteArray();
    }
    curl_easy_cleanup(curl);
    return answer;
}

} // namespace

HttpAnswer httpGet(const QString &url)
{
    return perform(curl_easy_init(), url);
}

HttpAnswer httpPost(const QString &url, const QByteArray &body, const char *contentType)
{
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    const QByteArray header = QByteArray("Content-Type: ") + contentType;
    curl_slist *headers = curl_slist_append(nullptr, header.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const HttpAnswer answer = perform(curl, url);
    curl_slist_free_all(headers);
    return answer;
}
