#pragma once

#include "NotepadRequest.h"
#include "RateLimiter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

struct MHD_Daemon;
struct MHD_Connection;
class Outbox;
class StaticFiles;
class ConnectionWatch;
class RequestLog;

// What a reload (SIGHUP) may change.
struct ServiceSettings {
    QString root; // listupdate.txt, version.txt, the pages; the outbox lives here too
    QString accessCode; // what the notepad sends as sZugang
    size_t maxBody = 65536; // bytes; larger bodies are refused with 413
    qsizetype maxNotes = 32768; // characters of the notes
    QString publicUrl; // base address of the confirmation links, without a trailing "/"
    QStringList trustedProxies; // peers whose X-Forwarded-For names the client
    int perClientHour = 20; // notepads (and, apart, fault reports) per client address
    int perRecipientHour = 5; // notepads per recipient
    int totalHour = 500; // notepads (and, apart, fault reports) in all
    int keepDays = 30; // sent mails, confirmations and fault reports
    qint64 maxOutboxBytes = 64 * 1024 * 1024;
    // Clients that may see /status; empty: the local host only (127.0.0.1, ::1).
    QStringList statusFor;
};

// Fixed for the run: the HTTP core's limits.
struct HttpLimits {
    int threads = 2;
    int maxConnections = 512;
    int perClientConnections = 32;
    int requestSeconds = 10; // from connection or previous answer to the whole request
    int idleSeconds = 15; // no byte moved either way
    int answerSeconds = 300; // the whole answer to a slow reader
    size_t connectionMemory = 32 * 1024; // request line and headers must fit
    int backlog = 1024;
};

// The vendor web service on libmicrohttpd (epoll, a few threads, every connection
// bounded in memory and time): fixed paths only, files from memory (StaticFiles).
// Handlers run on the library's threads; they share the outbox (which locks), the
// static files (which swap whole versions) and the settings (copied under a mutex).
class VendorService {
public:
    VendorService(ServiceSettings settings, HttpLimits limits, Outbox &outbox,
            StaticFiles &files, std::function<void()> mailQueued);
    ~VendorService();

    // Serves on a bound, listening socket (the caller made it, so it can refuse a port
    // that is taken). False when the library would not start.
    bool start(int listenFd);
    void stop(); // any thread; closes every connection

    void setSettings(ServiceSettings settings); // any thread
    // The page of GET /status, asked for on the HTTP threads: must not wait long. Set
    // before start().
    void setStatusPage(std::function<QByteArray()> page) { m_statusPage = std::move(page); }

    // libmicrohttpd's access handler, public for its C callback.
    struct Request;
    int handle(MHD_Connection *c, const char *url, const char *method, const char *uploadData,
            size_t *uploadSize, Request *&request);

private:
    std::shared_ptr<const ServiceSettings> settings() const;
    int serveFile(MHD_Connection *c, Request &r, const QString &name);
    int serveNotepad(MHD_Connection *c, Request &r);
    int serveFaultReport(MHD_Connection *c, Request &r, const QByteArray &query);
    int serveConfirmation(MHD_Connection *c, Request &r);
    int serveStatus(MHD_Connection *c, Request &r);

    mutable std::mutex m_settingsMutex;
    std::shared_ptr<const ServiceSettings> m_settings; // guarded by m_settingsMutex
    const HttpLimits m_limits;
    Outbox &m_outbox;
    StaticFiles &m_files;
    const std::function<void()> m_mailQueued;
    std::function<QByteArray()> m_statusPage; // fixed once started
    RateLimiter m_notepadLimits;
    RateLimiter m_reportLimits;
    std::unique_ptr<RequestLog> m_log;
    std::unique_ptr<ConnectionWatch> m_watch;
    MHD_Daemon *m_daemon = nullptr;
};
