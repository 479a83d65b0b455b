/*
 * Starts the server binary as a child process on a loopback port chosen by the kernel, reads that
 * port back from the first line of its standard output, and then lets a test reach, signal, stop
 * and inspect the process. The child's standard error goes to a temporary file unless
 * logToUnreadPipe() was called before start(), and stderrText() and waitForLog() read that file.
 * The free functions talk to the service. rawExchange() and its helpers send raw bytes over a
 * plain socket and pick the answer apart. httpGet() and httpPost() go through libcurl, where
 * perform() runs one easy handle and always cleans it up.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <curl/curl.h>

#include <QFile>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Port 0 lets the kernel choose a free port, so tests running side by side do not clash; the real
// port is only known from the line the service prints.
bool ServerProcess::start(const QString &root, const QStringList &extraArgs)
{
    m_process.setProgram(QStringLiteral(KESTRUNE_SERVER_BIN));
    m_process.setArguments(QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                   QStringLiteral("--root"), root }
            + extraArgs);
    // A QTemporaryFile has no name until it is opened; if it cannot be created, start() fails
    // before anything is launched.
    if (!m_log.open())
        return false;
    // Without this redirect stderr stays on QProcess's own pipe, which nothing here reads; that is
    // the state logToUnreadPipe() asks for.
    if (!m_unreadLog)
        m_process.setStandardErrorFile(m_log.fileName());
    m_process.start();
    if (!m_process.waitForStarted(20000))
        return false;
    // The first line names the address: "kestrune-server: http://127.0.0.1:PORT/ ...".
    const QDeadlineTimer deadline(20000);
    QByteArray out;
    // Reads stdout until a whole first line has arrived, the 20 s are spent, or the process has
    // died. Each wait uses only the time left, so the loop as a whole stays within the deadline.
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

// stop() sends SIGTERM and waits up to its default 20 s; a process still alive after that is
// killed and given 5 s more to be reaped.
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
    // The path is appended as given, so it has to begin with "/"; before a successful start() the
    // port in the URL is 0.
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port) + QString::fromUtf8(path);
}

int ServerProcess::stop(int waitMs)
{
    // Once the process has ended, a repeated call reports the same result again without sending a
    // signal; an exit by crash counts as -1.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(waitMs))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray ServerProcess::stderrText()
{
    // Reopens the file by name on every call, so each call returns the whole log up to now. After
    // logToUnreadPipe() the file stays empty and the answer is empty.
    QFile log(m_log.fileName());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void ServerProcess::signal(int number)
{
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), number);
}

bool ServerProcess::waitForLog(const QByteArray &text, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    // Checks the log about every 50 ms; waitForFinished() serves as the pause and returns early if
    // the process exits. Once the process stops or the deadline passes, one last read decides, so
    // text written just before the exit still counts.
    while (!stderrText().contains(text)) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return stderrText().contains(text);
        m_process.waitForFinished(50);
    }
    return true;
}

long ServerProcess::residentKb() const
{
    // Linux's per-process status file has a line like "VmRSS:   12345 kB"; after the label, the
    // first word is the size in kB. The result is -1 when the file cannot be opened or has no such
    // line.
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray rawExchange(int port, const QByteArray &request, int waitMs)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    // Writes as far as the service reads; a service that answers early and closes
    // ends the writing.
    qsizetype sent = 0;
    QByteArray answer;
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        // POLLOUT is requested only while request bytes remain, so once everything is sent the
        // loop just waits for the answer, in 50 ms slices that let it check the deadline.
        pollfd p { fd, short(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0 };
        if (::poll(&p, 1, 50) < 0)
            break;
        // Reading takes precedence, so an answer that arrives while the request is still being
        // written is collected; recv() returning 0 means the service closed, which ends the
        // exchange.
        if (p.revents & POLLIN) {
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            answer.append(chunk, n);
        } else if (p.revents & POLLOUT) {
            // At most 64 KiB per send; MSG_NOSIGNAL turns a write to a closed peer into an error
            // return instead of a SIGPIPE that would end the test process.
            const ssize_t n = ::send(fd, request.constData() + sent,
                    size_t(std::min<qsizetype>(request.size() - sent, 65536)), MSG_NOSIGNAL);
            if (n <= 0)
                sent = request.size(); // the service stopped reading; read what it said
            else
                sent += n;
        } else if (p.revents & (POLLERR | POLLHUP)) {
            break;
        }
    }
    ::close(fd);
    return answer;
}

// The status digits are at offsets 9 to 11 after "HTTP/1.x "; e.g. "HTTP/1.1 416 Range Not
// Satisfiable" gives 416. Any other start, including an empty answer, gives 0.
int rawStatus(const QByteArray &answer)
{
    // "HTTP/1.1 200 OK"
    return answer.startsWith("HTTP/1.") ? answer.mid(9, 3).toInt() : 0;
}

QByteArray rawHeader(const QByteArray &answer, const QByteArray &name)
{
    // Only the head before the blank line is searched. Lines are split on "\n", so trimmed()
    // removes the leftover "\r". Names are compared without regard to case, and the first match
    // wins.
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n"));
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray rawBody(const QByteArray &answer)
{
    // Everything after the first blank line; an answer without a blank line has no body.
    const qsizetype split = answer.indexOf("\r\n\r\n");
    return split < 0 ? QByteArray() : answer.mid(split + 4);
}

namespace {

// libcurl write callback. It appends each chunk to the QByteArray given as WRITEDATA and returns
// the full byte count, which tells libcurl the chunk was taken.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// Takes over the easy handle and cleans it up before returning, so the caller must not touch it
// afterwards. The UTF-8 copy u keeps the URL bytes alive until the transfer is done.
HttpAnswer perform(CURL *curl, const QString &url)
{
    HttpAnswer answer;
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Keeps libcurl from using signals for its timeouts, which matters when requests run on
    // several threads, as in the hardening tests.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy string makes libcurl ignore proxy environment variables, so loopback requests
    // go straight to the test service.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L); // "/../x" goes out as written
    // Status and content type are read only after a completed transfer. On any transport failure
    // the status stays 0, and the body keeps whatever had already arrived.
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

// A new handle for every request, so no connection or option carries over from one call to the
// next.
HttpAnswer httpGet(const QString &url)
{
    return perform(curl_easy_init(), url);
}

HttpAnswer httpPost(const QString &url, const QByteArray &body, const char *contentType,
        const QByteArray &forwardedFor)
{
    CURL *curl = curl_easy_init();
    // POSTFIELDS does not copy the data, so body must live until perform() returns. The explicit
    // size also sends empty bodies and bodies with NUL bytes exactly.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    const QByteArray header = QByteArray("Content-Type: ") + contentType;
    curl_slist *headers = curl_slist_append(nullptr, header.constData());
    const QByteArray forwarded = "X-Forwarded-For: " + forwardedFor;
    // The forwarding header is added only for a non-empty forwardedFor; otherwise the list holds
    // just the content type.
    if (!forwardedFor.isEmpty())
        headers = curl_slist_append(headers, forwarded.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const HttpAnswer answer = perform(curl, url);
    // The header list must outlive the transfer, so it is freed only after perform(), which has
    // already cleaned up the handle.
    curl_slist_free_all(headers);
    return answer;
}
