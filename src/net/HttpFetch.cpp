/*
 * Carries out one libcurl request per call on a fresh easy handle and maps its outcome to a
 * Result. perform gathers the body into a Sink that enforces the size limit, and watches an
 * optional cancel flag through the progress callback. It applies the proxy setting and then
 * classifies the CURLcode. get and post feed perform; whileWindowPaints moves any such request to
 * a worker thread while the GUI thread's event loop runs. The body is kept only on success; the
 * status is kept either way.
 */
#include "HttpFetch.h"

#include "NetProxy.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QThread>
#include <atomic>
#include <curl/curl.h>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcNet, "kestrune.net", QtWarningMsg)

namespace HttpFetch {
namespace {

// Collects the body for onWrite and records whether it hit maxBytes, so a write abort can be told
// apart from other transfer errors.
struct Sink {
    QByteArray body;
    qint64 maxBytes = 0;
    bool tooLarge = false;
};

size_t onWrite(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    // Checked before appending, so the body never exceeds maxBytes. If 16384 bytes arrive with
    // only 1000 left under the limit, the whole chunk is refused.
    if (sink->body.size() + qint64(n) > sink->maxBytes) {
        sink->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    sink->body.append(data, qsizetype(n));
    return n;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *cancel = static_cast<const std::atomic<bool> *>(user);
    // Polled by libcurl during the transfer; a non-zero return ends it with
    // CURLE_ABORTED_BY_CALLBACK.
    return cancel->load() ? 1 : 0; // non-zero ends the transfer
}

// Any code not listed counts as Transfer.
Failure failureOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK: return Failure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return Failure::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Failure::Resolve;
    case CURLE_COULDNT_CONNECT: return Failure::Connect;
    case CURLE_OPERATION_TIMEDOUT: return Failure::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return Failure::Tls;
    default: return Failure::Transfer;
    }
}

// A GET, or a POST when postType is given.
Result perform(const QString &url, const Limits &limits, const QByteArray &postType = {},
        const QByteArray &postBody = {})
{
    static std::once_flag initOnce;
    // curl_global_init is not thread-safe, and requests can come from several threads; call_once
    // runs it once in total.
    std::call_once(initOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Result result;
    CURL *easy = curl_easy_init();
    if (!easy) {
        result.failure = Failure::Transfer;
        return result;
    }
    const QByteArray address = url.toUtf8();
    Sink sink;
    sink.maxBytes = limits.maxBytes;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    // Only HTTP and HTTPS are allowed, for the first request and for every redirect.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Kestrune:INET");
    // Keeps libcurl from using signals for its time-outs, which it needs when requests run on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(limits.totalTimeoutMs));
    // Lets libcurl refuse a body early when the server announces its length; onWrite enforces the
    // limit when no length is announced.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    if (limits.cancel) {
        // The progress callback is only switched on when there is a flag to poll.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, limits.cancel);
    }
    curl_slist *headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    const QByteArray contentType = "Content-Type: " + postType;
    // An empty postType means a GET. POSTFIELDS is not copied by libcurl, so postBody has to live
    // until curl_easy_perform returns, which the reference parameter ensures.
    if (!postType.isEmpty()) {
        headers = curl_slist_append(headers, contentType.constData());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postBody.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody.size()));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    const NetProxy::Setting proxy = NetProxy::current();
    const QByteArray proxyText = proxy.text.toUtf8();
    if (proxy.direct)
        curl_easy_setopt(easy, CURLOPT_PROXY, ""); // direct, whatever the environment says
    else if (!proxyText.isEmpty())
        curl_easy_setopt(easy, CURLOPT_PROXY, proxyText.constData());
    // else: libcurl takes the system's proxy settings from the environment.

    const CURLcode code = curl_easy_perform(easy);
    // Read whatever the outcome, so callers see the status even of a failed transfer.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    // Tested before failureOf: the abort from onWrite appears as a write error, which would
    // otherwise count as Transfer.
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        result.failure = Failure::TooLarge;
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        result.failure = Failure::Cancelled;
    else
        result.failure = failureOf(code);
    if (result.failure != Failure::None) {
        // Never the proxy or its password: only what curl says about the transfer.
        qCInfo(lcNet) << "download failed:" << curl_easy_strerror(code) << error;
    } else {
        result.body = std::move(sink.body);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return result;
}

} // namespace

Result get(const QString &url, const Limits &limits)
{
    return perform(url, limits);
}

Result post(const QString &url, const QByteArray &contentType, const QByteArray &body,
        const Limits &limits)
{
    // An empty content type becomes application/octet-stream, because perform would take an empty
    // postType for a GET.
    return perform(
            url, limits, contentType.isEmpty() ? "application/octet-stream" : contentType, body);
}

Result whileWindowPaints(const std::function<Result()> &request)
{
    // Without an application, or off its thread, there is no window to paint; the request just
    // runs here.
    if (!QCoreApplication::instance()
            || QThread::currentThread() != QCoreApplication::instance()->thread())
        return request();
    Result result;
    QEventLoop loop;
    std::atomic<bool> done { false };
    // The worker writes result by reference. The queued quit is delivered on the loop's thread
    // once it runs, so the loop ends only after result is set.
    std::thread worker([&] {
        result = request();
        done.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Painting and timers go on; clicks and keys wait until the download is over.
    if (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return result;
}

} // namespace HttpFetch
