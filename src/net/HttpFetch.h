#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

// One HTTP request through libcurl, as every download of the program makes it: agent
// "Kestrune:INET", the user's proxy for this run (else the system's), TLS verified,
// redirects followed, nothing from a cache, and limits on connecting, on the whole
// transfer and on the size of the body, so that a dead or endless server can never
// hold the program. Blocking; any thread.
namespace HttpFetch {

struct Limits {
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 60000;
    qint64 maxBytes = 8 * 1024 * 1024;
    const std::atomic<bool> *cancel = nullptr; // set: the transfer ends soon after
};

enum class Failure {
    None,
    BadUrl,
    Resolve, // the host name is unknown (or there is no network)
    Connect,
    Tls, // the certificate or the handshake failed
    Timeout,
    TooLarge,
    Cancelled,
    Transfer, // the connection broke or the answer was not HTTP
};

struct Result {
    Failure failure = Failure::None;
    long status = 0; // the HTTP status of the last answer; 0 without one
    QByteArray body;
    bool ok() const { return failure == Failure::None && status == 200; }
};

Result get(const QString &url, const Limits &limits = {});
Result post(const QString &url, const QByteArray &contentType, const QByteArray &body,
        const Limits &limits = {});

// Runs a blocking request on a worker thread while the calling (GUI) thread keeps
// painting: its event loop runs, without user input, until the request is done.
Result whileWindowPaints(const std::function<Result()> &request);

} // namespace HttpFetch
