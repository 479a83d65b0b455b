// kestrune-server: the vendor web service of Kestrune (station-list file, version
// file, notepad mails, fault reports, help pages, the station check). Threads: main
// (signals: SIGINT and SIGTERM stop, SIGHUP reloads files and settings, SIGUSR1 starts
// a station check), libmicrohttpd's (requests),
// "http-watch" (request deadlines), "mail" (SMTP), "housekeeping" (published files,
// purging old data), "check" (the scheduled station check). The commands check, report
// and export-changes do their one task on the main thread and end.
#include "ChangeExport.h"
#include "HealthReport.h"
#include "HealthSchedule.h"
#include "MailSender.h"
#include "Outbox.h"
#include "ServerConfig.h"
#include "StaticFiles.h"
#include "VendorService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTimeZone>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <mutex>
#include <pthread.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Binds exclusively: a second instance on the same port fails here instead of sharing
// the traffic. -1 with a German message.
int listenOn(const QString &host, int port, int backlog, int *boundPort, QString *error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray h = host.toUtf8();
    const QByteArray p = QByteArray::number(port);
    if (const int rc = getaddrinfo(h.constData(), p.constData(), &hints, &found); rc != 0) {
        *error = u"Adresse "_s + host + u" unbekannt: "_s + QString::fromLocal8Bit(gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int lastErrno = 0;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        // SO_REUSEADDR only allows a restart over connections still closing; on Linux it
        // never lets two sockets listen on one port (SO_REUSEPORT would).
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, backlog) != 0) {
            lastErrno = errno;
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    const QString where = host + u':' + QString::number(port);
    if (fd < 0) {
        *error = lastErrno == EADDRINUSE
                ? QString(u"Adresse "_s + where + u" ist schon belegt (läuft der Dienst schon?)"_s)
                : u"Adresse "_s + where + u" nicht belegbar: "_s
                        + QString::fromLocal8Bit(std::strerror(lastErrno));
        return -1;
    }
    sockaddr_storage bound {};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len);
    *boundPort = bound.ss_family == AF_INET6
            ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
            : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    return fd;
}

// Every connection needs a descriptor (two while a request deadline watches it).
void raiseFileLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Takes up published files once a second and purges old data every ten minutes.
class Housekeeping {
public:
    Housekeeping(StaticFiles &files, Outbox &outbox, int keepDays)
        : m_files(files)
        , m_outbox(outbox)
        , m_keepDays(keepDays)
        , m_thread([this] { run(); })
    {
    }
    ~Housekeeping()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void setKeepDays(int days)
    {
        std::lock_guard lock(m_mutex);
        m_keepDays = days;
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "housekeeping");
        auto nextPurge = std::chrono::steady_clock::now();
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            const int keepDays = m_keepDays;
            lock.unlock();
            m_files.look();
            if (std::chrono::steady_clock::now() >= nextPurge) {
                if (const int n = m_outbox.purge(QDateTime::currentDateTimeUtc(), keepDays); n > 0)
                    std::fprintf(stderr, "kestrune-server: %d alte Einträge gelöscht\n", n);
                nextPurge = std::chrono::steady_clock::now() + std::chrono::minutes(10);
            }
            lock.lock();
            m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; });
        }
    }

    StaticFiles &m_files;
    Outbox &m_outbox;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_keepDays; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    std::thread m_thread;
};

// kestrune-server check: one run now, with the stations reported since the previous run
// first; SIGINT or SIGTERM abort it (nothing is published then).
int checkCommand(const ServerConfig &config, const sigset_t &handled)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const QString root = config.service.root;
    QString error;
    std::optional<qint64> lastStart;
    {
        HealthStore store(healthDatabasePath(root));
        if (!store.open(&error)) {
            std::fprintf(stderr, "kestrune-server: %s\n", qPrintable(error));
            return 1;
        }
        if (const auto last = store.lastRun())
            lastStart = last->started;
    }
    Outbox outbox(QDir(root).filePath(u"outbox.sqlite"_s), config.service.maxOutboxBytes);
    CheckRequest request;
    request.root = root;
    request.settings = config.health;
    request.now = QDateTime::currentDateTimeUtc();
    if (QFileInfo::exists(outbox.path()))
        request.reports = outbox.faultReportsSince(lastStart
                        ? QDateTime::fromSecsSinceEpoch(*lastStart, Qt::UTC)
                        : request.now.addDays(-config.service.keepDays));
    std::atomic<bool> abort = false;
    request.abort = &abort;
    request.progress = [](int done, int total) {
        std::fprintf(stderr, "kestrune-server: %d von %d Sendern geprüft\n", done, total);
    };
    // A signal aborts the run; the watcher ends with it.
    std::thread watcher([&] {
        int received = 0;
        sigset_t set = handled;
        sigaddset(&set, SIGUSR1);
        sigwait(&set, &received);
        abort = true;
    });
    CheckRun run;
    const bool ok = runHealthCheck(request, &run, &error);
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    curl_global_cleanup();
    if (!ok) {
        std::fprintf(stderr, "kestrune-server: %s\n", qPrintable(error));
        return 1;
    }
    HealthStore store(healthDatabasePath(root));
    if (store.open(&error))
        std::fputs(reportText(readOverview(store, 10)).toUtf8().constData(), stdout);
    return run.complete ? 0 : 1;
}

int reportCommand(const ServerConfig &config)
{
    HealthStore store(healthDatabasePath(config.service.root));
    QString error;
    if (!store.open(&error)) {
        std::fprintf(stderr, "kestrune-server: %s\n", qPrintable(error));
        return 1;
    }
    std::fputs(reportText(readOverview(store)).toUtf8().constData(), stdout);
    return 0;
}

int exportCommand(const ServerConfig &config)
{
    HealthStore store(healthDatabasePath(config.service.root));
    QString error;
    if (!store.open(&error)) {
        std::fprintf(stderr, "kestrune-server: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 since = config.since.isEmpty()
            ? 0
            : QDate::fromString(config.since, u"yyyy-MM-dd"_s).startOfDay(Qt::UTC).toSecsSinceEpoch();
    std::fputs(exportChanges(store.changes(since)).toUtf8().constData(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ServerConfig config;
    bool helpOnly = false;
    QString error;
    if (!parseConfig(app.arguments(), &config, &helpOnly, &error)) {
        std::fprintf(stderr, "kestrune-server: %s\n%s", qPrintable(error), qPrintable(usageText()));
        return 2;
    }
    if (helpOnly) {
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    }

    // Signals are taken by this thread only; every thread started later inherits the mask.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGHUP);
    sigset_t blocked = handled;
    sigaddset(&blocked, SIGUSR1); // a check now; ends the check command's signal watcher
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    switch (config.command) {
    case ServerConfig::Command::Check: return checkCommand(config, handled);
    case ServerConfig::Command::Report: return reportCommand(config);
    case ServerConfig::Command::ExportChanges: return exportCommand(config);
    case ServerConfig::Command::Serve: break;
    }
    // One service per folder: two would both send the outbox (every mail twice) and
    // both publish the catalogue. A lock left by a process that died is taken over.
    QLockFile serviceLock(QDir(config.service.root).filePath(u".service.lock"_s));
    serviceLock.setStaleLockTime(0); // held for the whole run, however long: never stale by age
    if (!serviceLock.tryLock(0)) {
        std::fprintf(stderr,
                "kestrune-server: In diesem Ordner läuft schon ein Dienst (%s); je Ordner darf "
                "nur einer laufen.\n",
                qPrintable(QDir(config.service.root).absolutePath()));
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    raiseFileLimit();
    curl_global_init(CURL_GLOBAL_DEFAULT);

    Outbox outbox(QDir(config.service.root).filePath(u"outbox.sqlite"_s),
            config.service.maxOutboxBytes);
    if (!outbox.open(&error)) {
        std::fprintf(stderr, "kestrune-server: Ausgangsdatenbank: %s\n", qPrintable(error));
        return 1;
    }
    StaticFiles files(config.service.root,
            { { u"listupdate.txt"_s, "text/plain; charset=iso-8859-1" },
                    { u"version.txt"_s, "text/plain; charset=us-ascii" },
                    { u"index.html"_s, "text/html; charset=utf-8" },
                    { u"hilfe.html"_s, "text/html; charset=utf-8" },
                    { u"download.html"_s, "text/html; charset=utf-8" },
                    { u"screenshot.png"_s, "image/png" } });
    files.reload();

    int port = 0;
    const int listenFd = listenOn(config.host, config.port, config.http.backlog, &port, &error);
    if (listenFd < 0) {
        std::fprintf(stderr, "kestrune-server: %s\n", qPrintable(error));
        return 1;
    }
    const QString hostForUrl = config.host.contains(u':') ? u'[' + config.host + u']' : config.host;
    const QString localUrl = u"http://"_s + hostForUrl + u':' + QString::number(port);
    const auto withDefaults = [&](ServiceSettings s) {
        if (s.publicUrl.isEmpty())
            s.publicUrl = localUrl;
        return s;
    };

    std::unique_ptr<MailSender> mail;
    std::mutex mailMutex; // guards `mail` against a reload that starts it
    const auto startMail = [&](const SmtpSettings &smtp) {
        std::lock_guard lock(mailMutex);
        if (smtp.relay.isEmpty()) {
            if (!mail)
                std::fprintf(stderr, "kestrune-server: kein SMTP-Relay eingestellt, Mails bleiben "
                                     "in outbox.sqlite\n");
            return;
        }
        if (mail) {
            mail->setSettings(smtp);
            return;
        }
        mail = std::make_unique<MailSender>(outbox, smtp);
        mail->start();
    };
    startMail(config.smtp);
    HealthSchedule schedule(config.service.root, config.health, outbox);
    VendorService service(withDefaults(config.service), config.http, outbox, files, [&] {
        std::lock_guard lock(mailMutex);
        if (mail)
            mail->wake();
    });
    service.setStatusPage([&schedule] { return schedule.statusPage(); });
    if (!service.start(listenFd)) {
        std::fprintf(stderr, "kestrune-server: HTTP-Dienst startet nicht\n");
        return 1;
    }
    std::printf("kestrune-server: %s/ (Ordner %s)\n", qPrintable(localUrl),
            qPrintable(config.service.root));
    std::fflush(stdout);

    {
        Housekeeping housekeeping(files, outbox, config.service.keepDays);
        for (;;) {
            int received = 0;
            if (sigwait(&blocked, &received) != 0)
                break;
            if (received == SIGUSR1) {
                // The operator's "check now" (systemctl kill -s USR1 kestrune-server).
                schedule.runNow();
                continue;
            }
            if (received != SIGHUP)
                break;
            // SIGHUP: the files at once, and the settings that can change while running.
            files.reload();
            ServerConfig next;
            bool ignored = false;
            const QStringList args = app.arguments();
            if (!parseConfig(args, &next, &ignored, &error)) {
                std::fprintf(stderr, "kestrune-server: Einstellungen nicht übernommen: %s\n",
                        qPrintable(error));
                continue;
            }
            service.setSettings(withDefaults(next.service));
            outbox.setMaxBytes(next.service.maxOutboxBytes);
            housekeeping.setKeepDays(next.service.keepDays);
            schedule.setSettings(next.health);
            startMail(next.smtp);
            std::fprintf(stderr, "kestrune-server: Dateien und Einstellungen neu geladen\n");
        }
        service.stop();
    }
    ::close(listenFd);
    {
        std::lock_guard lock(mailMutex);
        if (mail)
            mail->stop();
    }
    curl_global_cleanup();
    return 0;
}
