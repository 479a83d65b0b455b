/*
 * Serves the service's HTTP side with libmicrohttpd, on a listening socket handed in, with a pool
 * of internal epoll threads. For each request, onUri makes a Request record. handle is then called
 * several times for it: once for the headers, once per body piece, and a last time with nothing
 * uploaded, which answers. onCompleted deletes the record. handle routes by exact path, either to
 * files served from memory through StaticFiles or to the handlers for notepads, fault reports,
 * address confirmation and the status page. ConnectionWatch, fed by the connection callback, cuts
 * connections that take too long to send a request or to take in an answer, and every answer logs
 * a line and restarts that connection's clock.
 */
#include "VendorService.h"

#include "FaultReport.h"
#include "HttpRules.h"
#include "IsValidEmail.h"
#include "Outbox.h"
#include "RequestLog.h"
#include "StaticFiles.h"

#include <QDateTime>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <set>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const char *const kText = "text/plain; charset=utf-8";
const char *const kHtml = "text/html; charset=utf-8";
// The longest fault report query taken: a report is an address, a name and a stream
// address.
constexpr qsizetype kMaxReportQuery = 4096;
// Used instead of settings->maxBody for /bestaetigen, whose body only needs to carry "t=" and a
// 32-character token.
constexpr size_t kMaxConfirmBody = 1024;

// Steady clock, so changes to the wall clock do not move it; only differences between two readings
// are used, never the value itself.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

// Printable ASCII only, at most 200 characters; "-" for nothing.
std::string forLog(const QByteArray &text)
{
    std::string out;
    // Spaces, control bytes, quotes and non-ASCII bytes become '?', so a field can neither split
    // the space-separated log line nor end the quoted request part early; "/a b" is logged as
    // "/a?b".
    for (const char c : text.left(200))
        out += (c > 0x20 && c < 0x7F && c != '"') ? c : '?';
    // Keeps the number of fields in a log line fixed even when a value is empty.
    return out.empty() ? std::string("-") : out;
}

// Only the title is escaped; callers must escape any user text they put into body themselves, as
// the handlers below do with toHtmlEscaped.
QString page(const QString &title, const QString &body)
{
    return u"<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n<title>"_s
            + title.toHtmlEscaped()
            + u"</title>\n<meta name=\"viewport\" content=\"width=device-width, "
              u"initial-scale=1\">\n"
              "</head>\n<body>\n"_s
            + body + u"\n<p><a href=\"/\">Zur Startseite</a></p>\n</body>\n</html>\n"_s;
}

// German reason texts for the statuses this file sends; any other 4xx gets a generic text and any
// 5xx "internal error".
QString reasonOf(int status)
{
    switch (status) {
    case 400: return u"Ungültige Anfrage"_s;
    case 403: return u"Zugang verweigert"_s;
    case 404: return u"Nicht gefunden"_s;
    case 405: return u"Methode nicht erlaubt"_s;
    case 413: return u"Anfrage zu groß"_s;
    case 414: return u"Adresse zu lang"_s;
    case 415: return u"Nur application/x-www-form-urlencoded"_s;
    default: return status >= 500 ? u"Interner Fehler"_s : u"Fehler"_s;
    }
}

QByteArray header(MHD_Connection *c, const char *name)
{
    // A missing header gives a null pointer, which becomes an empty QByteArray, so callers test
    // with isEmpty.
    return QByteArray(MHD_lookup_connection_value(c, MHD_HEADER_KIND, name));
}

// The numeric client address as text, or "-" when the library gives none.
QString peerAddress(MHD_Connection *c)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return u"-"_s;
    // Zero-filled, so an address family other than IPv4 or IPv6 yields an empty string rather than
    // garbage.
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr *a = info->client_addr;
    if (a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a)->sin_addr, text, sizeof text);
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr, text,
                sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

// Cuts connections whose request is not complete in time, whatever trickles in: the
// library's own timeout counts only silence. Each connection's socket is duplicated
// while it lives, so a shutdown() from here can never hit a reused descriptor.
class ConnectionWatch {
public:
    // One per open connection. The watch thread reads since, answering and cut while the library's
    // threads write them, hence the atomics; fd is the watch's own duplicate of the socket, or -1
    // when there is none, in which case the connection is never cut.
    struct Conn {
        int fd = -1;
        std::atomic<qint64> since; // connection start or end of the previous answer
        std::atomic<bool> answering = false;
        std::atomic<bool> cut = false;
    };

    // m_thread is declared last, so the mutex, the set and the limits all exist before run starts.
    ConnectionWatch(int requestSeconds, int answerSeconds)
        : m_requestMs(qint64(requestSeconds) * 1000)
        , m_answerMs(qint64(answerSeconds) * 1000)
        , m_thread([this] { run(); })
    {
    }
    // The flag is set under the lock and the thread is woken, so run leaves at once instead of
    // after up to 250 ms; the thread is joined before any member goes away.
    ~ConnectionWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // Stores the Conn as the connection's socket context so that of() finds it later. Because the
    // descriptor is duplicated, its number stays open and bound to this socket until closed()
    // runs, while a shutdown() on it still ends the library's reads and writes on the shared
    // socket.
    void started(MHD_Connection *c, void **context)
    {
        auto *conn = new Conn;
        conn->since = nowMs();
        const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        conn->fd = info ? ::fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
        *context = conn;
        std::lock_guard lock(m_mutex);
        m_conns.insert(conn);
    }
    // Removes the Conn from the set under the lock before deleting it, so run never touches a
    // freed entry; a null context is ignored.
    void closed(void **context)
    {
        auto *conn = static_cast<Conn *>(*context);
        if (!conn)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_conns.erase(conn);
        }
        if (conn->fd >= 0)
            ::close(conn->fd);
        delete conn;
        *context = nullptr;
    }
    // Reads back the pointer that started() stored; null when the library has none.
    static Conn *of(MHD_Connection *c)
    {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Conn *>(info->socket_context) : nullptr;
    }

private:
    // Wakes every 250 ms, or earlier when stopping. While an answer is under way the answer limit
    // applies, otherwise the request limit. With requestSeconds 10 and since at 0, the check at
    // 10250 ms sees 10250 > 10000 and shuts the socket down. cut keeps this to one shutdown per
    // connection.
    void run()
    {
        pthread_setname_np(pthread_self(), "http-watch");
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            m_wake.wait_for(lock, std::chrono::milliseconds(250));
            const qint64 now = nowMs();
            for (Conn *conn : m_conns) {
                const qint64 limit = conn->answering ? m_answerMs : m_requestMs;
                if (conn->fd >= 0 && !conn->cut && now - conn->since > limit) {
                    conn->cut = true;
                    ::shutdown(conn->fd, SHUT_RDWR);
                }
            }
        }
    }

    const qint64 m_requestMs, m_answerMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // guarded by m_mutex
    std::set<Conn *> m_conns; // guarded by m_mutex
    std::thread m_thread;
};

// Per-request state carried across the several handle calls: started marks that the header call is
// done, body collects the upload, and tooLarge records that the upload went over the limit or was
// not wanted.
struct VendorService::Request {
    RequestLog *log = nullptr;
    QByteArray target; // as sent, query included
    QByteArray method;
    bool started = false;
    bool tooLarge = false;
    std::string body;
};

namespace {

using Request = VendorService::Request;

// Writes one line of the form "time client \"METHOD path\" status size". Each field passes through
// forLog and so is at most 200 characters; snprintf reports the untruncated length, which is
// capped at 599 so only what fits is added. The line is only written when a request log is set and
// snprintf succeeded.
void logAnswer(MHD_Connection *c, const Request &r, const QString &client, const char *method,
        const QByteArray &path, int status, size_t size)
{
    const QByteArray when = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    char line[600];
    const int n = std::snprintf(line, sizeof line, "%s %s \"%s %s\" %d %zu\n", when.constData(),
            forLog(client.toLatin1()).c_str(), forLog(QByteArray(method)).c_str(),
            forLog(path).c_str(), status, size);
    if (r.log && n > 0)
        r.log->add(QByteArray(line, std::min<int>(n, int(sizeof line) - 1)));
    // Restarts the connection's clock under the answer limit, so the time to take in this answer
    // is counted from now.
    if (ConnectionWatch::Conn *conn = ConnectionWatch::of(c)) {
        conn->since = nowMs();
        conn->answering = true;
    }
}

// The path of the request target, without the query (a fault report's query holds an
// e-mail address and stays out of the log).
QByteArray pathOf(const QByteArray &target)
{
    // The query is cut at the first '?', so "/sender/fehler.html?a=b" is logged as
    // "/sender/fehler.html".
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// An answer defaults to 200 with plain text; headers are extra name/value pairs added after
// Content-Type and nosniff.
struct Answer {
    int status = 200;
    QByteArray body;
    const char *type = kText;
    QList<std::pair<const char *, QByteArray>> headers;
};

int send(MHD_Connection *c, const QString &client, const char *method, const Request &r,
        const Answer &a)
{
    // MHD_RESPMEM_MUST_COPY lets the library keep its own copy of the body, so the Answer may go
    // away once this function returns.
    MHD_Response *response = MHD_create_response_from_buffer(
            size_t(a.body.size()), const_cast<char *>(a.body.constData()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.type);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto &[name, value] : a.headers)
        MHD_add_response_header(response, name, value.constData());
    const MHD_Result ok = MHD_queue_response(c, unsigned(a.status), response);
    // Drops only this function's reference; the queued answer stays alive inside the library.
    MHD_destroy_response(response);
    logAnswer(c, r, client, method, pathOf(r.target), a.status, size_t(a.body.size()));
    return ok;
}

Answer text(int status, const QString &t)
{
    return { status, t.toUtf8(), kText, {} };
}

Answer html(int status, const QString &t)
{
    return { status, t.toUtf8(), kHtml, {} };
}

// Counts every occurrence of the header, matching the name without regard to case. A single lookup
// would show only one of several copies, so it could not detect a header that is sent twice.
int countHeader(MHD_Connection *c, const char *name)
{
    struct Count {
        const char *name;
        int n = 0;
    } count { name };
    MHD_get_connection_values(
            c, MHD_HEADER_KIND,
            [](void *cls, MHD_ValueKind, const char *key, const char *) -> MHD_Result {
                auto *k = static_cast<Count *>(cls);
                if (qstricmp(key, k->name) == 0)
                    ++k->n;
                // MHD_YES keeps the library going through all remaining headers.
                return MHD_YES;
            },
            &count);
    return count.n;
}

} // namespace

extern "C" {

static MHD_Result onRequest(void *cls, MHD_Connection *c, const char *url, const char *method,
        const char *, const char *uploadData, size_t *uploadSize, void **context)
{
    // The request context is the Request made by onUri. It is passed by reference so that handle
    // can store a new one when none was made.
    auto *&request = reinterpret_cast<VendorService::Request *&>(*context);
    return MHD_Result(static_cast<VendorService *>(cls)->handle(
            c, url, method, uploadData, uploadSize, request));
}

static void *onUri(void *log, const char *uri, MHD_Connection *)
{
    // Called by the library once the URI is known, before the access handler runs. The pointer
    // returned becomes this request's context, and the log comes from the pointer given with the
    // option in start. The target is stored as sent, query included.
    auto *r = new VendorService::Request;
    r->log = static_cast<RequestLog *>(log);
    r->target = QByteArray(uri);
    return r;
}

// Frees the Request. It also restarts the connection's clock with answering off, so the next
// request on a kept-alive connection gets the full request time again.
static void onCompleted(void *, MHD_Connection *c, void **context, MHD_RequestTerminationCode)
{
    delete static_cast<VendorService::Request *>(*context);
    *context = nullptr;
    if (ConnectionWatch::Conn *conn = ConnectionWatch::of(c)) {
        conn->since = nowMs();
        conn->answering = false;
    }
}

// Any code other than started is treated as the connection closing.
static void onConnection(void *cls, MHD_Connection *c, void **context, MHD_ConnectionNotificationCode code)
{
    auto *watch = static_cast<ConnectionWatch *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        watch->started(c, context);
    else
        watch->closed(context);
}

static void releaseBytes(void *holder)
{
    // Deletes the heap copy of the shared pointer that serveFile made, dropping this answer's
    // share of the file bytes.
    delete static_cast<std::shared_ptr<const QByteArray> *>(holder);
}

} // extern "C"

VendorService::VendorService(ServiceSettings settings, HttpLimits limits, Outbox &outbox,
        StaticFiles &files, std::function<void()> mailQueued)
    : m_settings(std::make_shared<const ServiceSettings>(std::move(settings)))
    , m_limits(limits)
    , m_outbox(outbox)
    , m_files(files)
    , m_mailQueued(std::move(mailQueued))
{
}

VendorService::~VendorService()
{
    stop();
}

// The log and the watch are created before the daemon, because the daemon's callbacks receive raw
// pointers to them. The thread pool has at least one thread. The function returns false when the
// library cannot start on the given socket.
bool VendorService::start(int listenFd)
{
    m_log = std::make_unique<RequestLog>();
    m_watch = std::make_unique<ConnectionWatch>(m_limits.requestSeconds, m_limits.answerSeconds);
    const unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO;
    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &onRequest, this,
            MHD_OPTION_LISTEN_SOCKET, MHD_socket(listenFd),
            MHD_OPTION_THREAD_POOL_SIZE, unsigned(std::max(1, m_limits.threads)),
            MHD_OPTION_CONNECTION_LIMIT, unsigned(m_limits.maxConnections),
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, unsigned(m_limits.perClientConnections),
            MHD_OPTION_CONNECTION_TIMEOUT, unsigned(m_limits.idleSeconds),
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, m_limits.connectionMemory,
            MHD_OPTION_STRICT_FOR_CLIENT, 1,
            MHD_OPTION_URI_LOG_CALLBACK, &onUri, m_log.get(),
            MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr,
            MHD_OPTION_NOTIFY_CONNECTION, &onConnection, m_watch.get(),
            MHD_OPTION_END);
    return m_daemon != nullptr;
}

// The daemon is stopped first so that no callback can use the watch or the log after they are
// reset. Resetting the watch joins its thread. A second call, as from the destructor, only resets
// what is already empty.
void VendorService::stop()
{
    if (m_daemon) {
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
    m_watch.reset();
    m_log.reset(); // writes what is still queued
}

void VendorService::setSettings(ServiceSettings settings)
{
    // The new settings are built before the lock is taken, so the lock only covers the pointer
    // swap. Requests still holding the old pointer keep it until they finish.
    auto next = std::make_shared<const ServiceSettings>(std::move(settings));
    std::lock_guard lock(m_settingsMutex);
    m_settings = std::move(next);
}

// Returns a copy of the pointer taken under the lock, so one request sees one consistent set of
// settings however often they change.
std::shared_ptr<const ServiceSettings> VendorService::settings() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

// Called by the library several times per request: first with the headers only, then once per body
// piece, then with no upload, which is when the answer is chosen. The int returned is taken as the
// library's MHD_Result.
int VendorService::handle(MHD_Connection *c, const char *url, const char *method,
        const char *uploadData, size_t *uploadSize, Request *&request)
{
    if (!request) { // the URI callback makes it; this is a fallback only
        request = new Request;
        request->log = m_log.get();
        request->target = QByteArray(url);
    }
    Request &r = *request;
    const QByteArray path(url);
    const QByteArray m(method);
    // HEAD is treated like GET.
    const bool isGet = m == "GET" || m == "HEAD";
    const bool isPost = m == "POST";
    const auto settings = this->settings();
    // The client address to log and rate-limit, taken from the peer address and X-Forwarded-For
    // according to the trusted proxies.
    const QString client = clientAddress(
            peerAddress(c), header(c, "X-Forwarded-For"), settings->trustedProxies);

    struct Route {
        const char *path;
        const char *file; // served from memory, or nullptr for a handler
        const char *allow;
    };
    // Paths are matched exactly, with no prefixes and no query. A player link to "/hilfe/#1"
    // arrives as "/hilfe/", which is why that path is listed separately.
    static const Route routes[] = {
        { "/listupdate.txt", "listupdate.txt", "GET, HEAD" },
        { "/version.txt", "version.txt", "GET, HEAD" },
        { "/", "index.html", "GET, HEAD" },
        // The player opens /hilfe and /hilfe/#1 (the browser drops the fragment).
        { "/hilfe", "hilfe.html", "GET, HEAD" },
        { "/hilfe/", "hilfe.html", "GET, HEAD" },
        { "/pages/download.php", "download.html", "GET, HEAD" },
        { "/screenshot.png", "screenshot.png", "GET, HEAD" },
        { "/sendeMerkzettel.php", nullptr, "POST" },
        { "/sender/fehler.html", nullptr, "GET, HEAD" },
        { "/bestaetigen", nullptr, "GET, HEAD, POST" },
        { "/status", nullptr, "GET, HEAD" },
    };
    const Route *route = nullptr;
    for (const Route &candidate : routes) {
        if (path == candidate.path)
            route = &candidate;
    }
    // The method must appear in the route's comma list: "GET, HEAD" splits into "GET" and " HEAD",
    // and the second is trimmed. With no route the list is a single empty entry, which no method
    // matches, so allowed stays false.
    bool allowed = false;
    for (const QByteArray &a : QByteArray(route ? route->allow : "").split(','))
        allowed = allowed || a.trimmed() == m;
    const size_t bodyLimit = path == "/bestaetigen" ? kMaxConfirmBody : settings->maxBody;

    if (!r.started) {
        r.started = true;
        r.method = m;
        // A request that names its length twice, or both ways, is read differently by
        // each server on its way: refused.
        const int lengths = countHeader(c, "Content-Length");
        if (lengths > 1 || (lengths > 0 && countHeader(c, "Transfer-Encoding") > 0))
            return send(c, client, method, r, text(400, reasonOf(400)));
        // Refusals decided by the headers come before the body is read (the library
        // then closes the connection instead of reading it).
        if (isPost && allowed) {
            // Lower-cased so that differently cased types pass, and startsWith allows parameters
            // such as "; charset=utf-8".
            const QByteArray type = header(c, "Content-Type").toLower();
            if (!type.startsWith("application/x-www-form-urlencoded"))
                return send(c, client, method, r, text(415, reasonOf(415)));
            bool ok = false;
            // A missing or malformed Content-Length gives ok false and no early refusal; such a
            // body is still bounded piece by piece below.
            const qulonglong length = header(c, "Content-Length").toULongLong(&ok);
            if (ok && length > bodyLimit)
                return send(c, client, method, r, text(413, reasonOf(413)));
        }
        return MHD_YES; // the body (if any) follows, then the last call answers
    }

    // The body, in pieces; more than the limit is read and dropped, then refused.
    if (*uploadSize != 0) {
        // A piece is kept only while the total stays within the limit and the request is an
        // allowed POST. With a limit of 1024, 1000 bytes held and a piece of 100, tooLarge is set
        // and every later piece is dropped. Setting *uploadSize to 0 tells the library the piece
        // was consumed.
        if (!r.tooLarge && r.body.size() + *uploadSize <= bodyLimit && isPost && allowed)
            r.body.append(uploadData, *uploadSize);
        else
            r.tooLarge = true;
        *uploadSize = 0;
        return MHD_YES;
    }

    // An unknown path with GET, HEAD or POST gets 404; any other method there gets 405 with all
    // three methods listed in Allow.
    if (!route && (isGet || isPost))
        return send(c, client, method, r, text(404, reasonOf(404)));
    if (!allowed) {
        Answer a = text(405, reasonOf(405));
        a.headers.append({ "Allow", route ? QByteArray(route->allow) : QByteArray("GET, HEAD, POST") });
        return send(c, client, method, r, a);
    }
    // Reached only for routes that allow the method, so an upload that was too large or not
    // wanted, such as a body on GET, is answered 413 here.
    if (r.tooLarge)
        return send(c, client, method, r, text(413, reasonOf(413)));
    if (route->file)
        return serveFile(c, r, QString::fromLatin1(route->file));
    if (path == "/sender/fehler.html") {
        const qsizetype q = r.target.indexOf('?');
        // Everything after the first '?' is the report; without a query the report is empty and is
        // refused when parsed.
        return serveFaultReport(c, r, q < 0 ? QByteArray() : r.target.mid(q + 1));
    }
    if (path == "/bestaetigen")
        return serveConfirmation(c, r);
    if (path == "/status")
        return serveStatus(c, r);
    // The notepad POST is the only route left at this point.
    return serveNotepad(c, r);
}

// Holds the file snapshot f for the whole answer, so a reload that swaps the file in meanwhile
// does not change what this request sends.
int VendorService::serveFile(MHD_Connection *c, Request &r, const QString &name)
{
    const QString client = clientAddress(
            peerAddress(c), header(c, "X-Forwarded-For"), settings()->trustedProxies);
    const std::shared_ptr<const StaticFile> f = m_files.get(name);
    if (!f)
        return send(c, client, r.method.constData(), r, text(404, reasonOf(404)));
    const QByteArray lastModified = httpDate(f->modified);
    // These headers go on every answer for the file, including 304 and 416, so caches and range
    // requests see the same validators.
    const auto common = [&](MHD_Response *response) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, f->etag.constData());
        MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED, lastModified.constData());
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
        MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    };
    const auto queue = [&](int status, MHD_Response *response, size_t size) {
        common(response);
        const MHD_Result ok = MHD_queue_response(c, unsigned(status), response);
        MHD_destroy_response(response);
        logAnswer(c, r, client, r.method.constData(), pathOf(r.target), status, size);
        return ok;
    };
    const qint64 size = f->bytes->size();
    // A matching If-None-Match or If-Modified-Since gives an empty 304.
    if (isNotModified(header(c, "If-None-Match"), header(c, "If-Modified-Since"), f->etag,
                f->modified))
        return queue(304, MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT), 0);

    RangeChoice range;
    const QByteArray rangeHeader = header(c, "Range");
    // A Range header is only honoured while If-Range still matches the current version; otherwise
    // the whole file is sent.
    if (!rangeHeader.isEmpty() && rangeStillValid(header(c, "If-Range"), f->etag, f->modified))
        range = chooseRange(rangeHeader, size);
    if (range.kind == RangeChoice::Unsatisfiable) {
        MHD_Response *response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                QByteArray("bytes */" + QByteArray::number(size)).constData());
        return queue(416, response, 0);
    }
    // For a part covering bytes 100 to 199 of 1000, 100 bytes are sent with "bytes 100-199/1000".
    // The whole file runs from 0 to size-1, which for an empty file gives a length of 0.
    const qint64 first = range.kind == RangeChoice::Part ? range.first : 0;
    const qint64 last = range.kind == RangeChoice::Part ? range.last : size - 1;
    // The answer refers to the shared bytes; they live until the library lets go.
    auto *holder = new std::shared_ptr<const QByteArray>(f->bytes);
    // The answer points straight into the shared bytes at offset first, with no copy; the library
    // calls releaseBytes with the holder when it is finished with them.
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
            size_t(last - first + 1), const_cast<char *>((*holder)->constData() + first),
            &releaseBytes, holder);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, f->type.constData());
    if (range.kind == RangeChoice::Part) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                QByteArray("bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                        + QByteArray::number(size))
                        .constData());
        return queue(206, response, size_t(last - first + 1));
    }
    return queue(200, response, size_t(size));
}

int VendorService::serveNotepad(MHD_Connection *c, Request &r)
{
    const auto s = settings();
    const QString client = clientAddress(peerAddress(c), header(c, "X-Forwarded-For"), s->trustedProxies);
    // Checks the body against the access code and the largest number of notes; any verdict other
    // than 200 is sent back with its own status and reason.
    const NotepadVerdict v = checkNotepadRequest(
            QByteArray::fromStdString(r.body), { s->accessCode, s->maxNotes });
    if (v.status != 200)
        return send(c, client, r.method.constData(), r, text(v.status, v.reason));
    // take is given three counters: per client, per recipient (lower-cased, so case variants of
    // one address share a count) and overall. The index it returns picks the matching reason
    // below, in the same order; a negative value lets the request through.
    const int full = m_notepadLimits.take({ { u"c:"_s + client, s->perClientHour },
            { u"r:"_s + v.address.toLower(), s->perRecipientHour }, { u"*"_s, s->totalHour } });
    if (full >= 0) {
        static const char *const reasons[] = {
            "Zu viele Merkzettel von Ihrem Anschluss. Bitte versuchen Sie es in einer Stunde noch einmal.",
            "Zu viele Merkzettel an diese E-Mail-Adresse. Bitte versuchen Sie es in einer Stunde noch einmal.",
            "Der Dienst nimmt gerade zu viele Merkzettel an. Bitte versuchen Sie es später noch einmal.",
        };
        Answer a = text(429, QString::fromUtf8(reasons[full]));
        a.headers.append({ "Retry-After", QByteArray("3600") });
        return send(c, client, r.method.constData(), r, a);
    }
    // The link base ends in "?t=", the query form that serveConfirmation reads. Both Queued and
    // NeedsConfirmation call m_mailQueued, since in both cases a mail is waiting to go out.
    switch (m_outbox.addNotepad(v.address, v.notes, s->publicUrl + u"/bestaetigen?t="_s)) {
    case Outbox::Result::Queued:
        m_mailQueued();
        // The notepad counts exactly this answer as success.
        return send(c, client, r.method.constData(), r, text(200, u"OK"_s));
    case Outbox::Result::NeedsConfirmation:
        m_mailQueued();
        return send(c, client, r.method.constData(), r,
                text(202,
                        u"Bitte zuerst die E-Mail-Adresse bestätigen: Ein Link dazu wurde an diese"
                        " Adresse geschickt."_s));
    case Outbox::Result::Full: {
        Answer a = text(503,
                u"Der Dienst kann gerade keine Merkzettel annehmen. Bitte versuchen Sie es"
                " später noch einmal."_s);
        a.headers.append({ "Retry-After", QByteArray("3600") });
        return send(c, client, r.method.constData(), r, a);
    }
    // Failed leaves the switch and is answered with 500.
    case Outbox::Result::Failed: break;
    }
    return send(c, client, r.method.constData(), r, text(500, reasonOf(500)));
}

int VendorService::serveFaultReport(MHD_Connection *c, Request &r, const QByteArray &query)
{
    const auto s = settings();
    const QString client = clientAddress(peerAddress(c), header(c, "X-Forwarded-For"), s->trustedProxies);
    // Every refusal is an HTML page. The reason is escaped there, because parse reasons can come
    // from the request.
    const auto refuse = [&](int status, const QString &reason) {
        return send(c, client, r.method.constData(), r,
                html(status,
                        page(u"Fehlermeldung"_s,
                                u"<h1>Fehlermeldung nicht angekommen</h1>\n<p>"_s
                                        + reason.toHtmlEscaped()
                                        + u" Bitte melden Sie den Sender erneut aus Kestrune heraus.</p>"_s)));
    };
    // The length is checked before parsing, so an overlong query is refused without being parsed.
    if (query.size() > kMaxReportQuery)
        return refuse(414, u"Die Fehlermeldung ist zu lang."_s);
    QString reason;
    std::optional<FaultReport> report = parseFaultReport(query, &reason);
    if (!report)
        return refuse(400, reason);
    // A report must name a station or a stream; a report with only blanks in both is empty.
    if (report->station.trimmed().isEmpty() && report->stream.trimmed().isEmpty())
        return refuse(400, u"Die Fehlermeldung ist leer."_s);
    if (report->address.size() > 254 || !IsValidEmail(report->address))
        return refuse(400, u"Die E-Mail-Adresse der Meldung ist ungültig."_s);
    // Counters per client and overall; full == 0 means the client's own counter is full, which
    // selects the first text below.
    const int full = m_reportLimits.take(
            { { u"c:"_s + client, s->perClientHour }, { u"*"_s, s->totalHour } });
    if (full >= 0) {
        Answer a = html(429,
                page(u"Fehlermeldung"_s,
                        u"<h1>Zu viele Meldungen</h1>\n<p>"_s
                                + (full == 0 ? u"Von Ihrem Anschluss kamen in der letzten Stunde zu"
                                               " viele Meldungen."_s
                                             : u"Der Dienst nimmt gerade zu viele Meldungen an."_s)
                                + u" Bitte versuchen Sie es später noch einmal.</p>"_s));
        a.headers.append({ "Retry-After", QByteArray("3600") });
        return send(c, client, r.method.constData(), r, a);
    }
    const Outbox::Result stored = m_outbox.addFaultReport(*report);
    // Full is answered with 503, and any other result that is not Queued with 500.
    if (stored != Outbox::Result::Queued)
        return send(c, client, r.method.constData(), r,
                html(stored == Outbox::Result::Full ? 503 : 500,
                        page(u"Fehlermeldung"_s,
                                u"<h1>Fehlermeldung nicht gespeichert</h1>\n<p>Bitte versuchen Sie es"
                                " später noch einmal.</p>"_s)));
    QString station = report->station;
    // Station "X" with number 7 is shown as "X (Nr 7)", escaped as a whole.
    if (report->nr)
        station += u" (Nr "_s + QString::number(*report->nr) + u')';
    return send(c, client, r.method.constData(), r,
            html(200,
                    page(u"Danke für Ihre Meldung"_s,
                            u"<h1>Danke!</h1>\n<p>Ihre Meldung zum Sender <strong>"_s
                                    + station.toHtmlEscaped()
                                    + u"</strong> ist angekommen. Wir prüfen die Senderadresse und"
                                      " korrigieren sie mit einem der nächsten Listen-Updates.</p>"_s)));
}

int VendorService::serveConfirmation(MHD_Connection *c, Request &r)
{
    const auto s = settings();
    const QString client = clientAddress(peerAddress(c), header(c, "X-Forwarded-For"), s->trustedProxies);
    const bool post = r.method == "POST";
    QByteArray token;
    if (post) {
        // On POST the token comes from the form body; if several "t=" pairs are sent, the last one
        // wins.
        for (const QByteArray &pair : QByteArray::fromStdString(r.body).split('&')) {
            if (pair.startsWith("t="))
                token = pair.mid(2);
        }
    } else {
        const qsizetype q = r.target.indexOf('?');
        // On GET the query must begin with "t="; everything after it is the token, so
        // "t=<token>&x=1" also keeps "&x=1" and fails the check below.
        if (q >= 0 && r.target.mid(q + 1).startsWith("t="))
            token = r.target.mid(q + 3);
    }
    // Exactly 32 lowercase hex digits. Uppercase, empty or extra characters are refused, and this
    // is why the token can go into the form below without escaping.
    bool hex = token.size() == 32;
    for (const char ch : token)
        hex = hex && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
    const char *method = r.method.constData();
    if (!hex)
        return send(c, client, method, r,
                html(400, page(u"E-Mail-Adresse bestätigen"_s,
                                  u"<h1>Link unvollständig</h1>\n<p>Bitte öffnen Sie den Link"
                                  " genau so, wie er in der Mail steht.</p>"_s)));
    // GET only shows a form that posts the token back; nothing is confirmed until that form is
    // sent.
    if (!post) {
        // Confirming takes a click: mail scanners that open every link confirm nothing.
        return send(c, client, method, r,
                html(200, page(u"E-Mail-Adresse bestätigen"_s,
                                  u"<h1>E-Mail-Adresse bestätigen</h1>\n"
                                  "<p>Sollen Merkzettel aus Kestrune an Ihre Adresse geschickt"
                                  " werden?</p>\n<form method=\"post\" action=\"/bestaetigen\">"
                                  "<input type=\"hidden\" name=\"t\" value=\""_s
                                          + QString::fromLatin1(token)
                                          + u"\"><button type=\"submit\">Ja, Adresse bestätigen"
                                            "</button></form>"_s)));
    }
    // A token the outbox does not accept gets 404; on success m_mailQueued is called so that the
    // waiting notepads go out.
    if (!m_outbox.confirm(QString::fromLatin1(token)))
        return send(c, client, method, r,
                html(404, page(u"E-Mail-Adresse bestätigen"_s,
                                  u"<h1>Link ungültig oder abgelaufen</h1>\n<p>Dieser Link gilt"
                                  " 24 Stunden und nur einmal. Senden Sie den Merkzettel erneut"
                                  " aus Kestrune, um einen neuen Link zu bekommen.</p>"_s)));
    m_mailQueued();
    return send(c, client, method, r,
            html(200, page(u"E-Mail-Adresse bestätigt"_s,
                              u"<h1>Danke!</h1>\n<p>Ihre Adresse ist bestätigt. Wartende"
                              " Merkzettel werden jetzt verschickt, weitere kommen ohne"
                              " Rückfrage an.</p>"_s)));
}

int VendorService::serveStatus(MHD_Connection *c, Request &r)
{
    const auto s = settings();
    const QString peer = peerAddress(c);
    const QByteArray forwarded = header(c, "X-Forwarded-For");
    const QString client = clientAddress(peer, forwarded, s->trustedProxies);
    // The operator's page: for the listed clients, by default the local host. A request
    // passed on by a proxy that is not trusted counts as nobody's, however local the
    // proxy is.
    const QStringList allowed = s->statusFor.isEmpty() ? QStringList { u"127.0.0.1"_s, u"::1"_s }
                                                       : s->statusFor;
    // A request that carries X-Forwarded-For but comes from a peer that is not a trusted proxy is
    // refused outright, even when that peer is itself listed in allowed.
    const bool untrustedProxy = !forwarded.isEmpty() && !s->trustedProxies.contains(peer);
    if (untrustedProxy || !allowed.contains(client))
        return send(c, client, r.method.constData(), r, text(403, reasonOf(403)));
    // With no status page function set, the page is empty; no-store keeps caches from holding a
    // copy.
    const QByteArray page = m_statusPage ? m_statusPage() : QByteArray();
    Answer a { 200, page, kHtml, {} };
    a.headers.append({ "Cache-Control", QByteArray("no-store") });
    return send(c, client, r.method.constData(), r, a);
}
