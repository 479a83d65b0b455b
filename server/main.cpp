// kestrune-server: the vendor web service of Kestrune (station-list file, version
// file, notepad mails, fault reports, help pages). Threads: main (HTTP accept loop),
// cpp-httplib's workers (requests), "mail" (SMTP), "signals" (SIGINT/SIGTERM/SIGHUP
// stop the service).
#include "MailSender.h"
#include "Outbox.h"
#include "ServerConfig.h"
#include "VendorService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <thread>

using namespace Qt::StringLiterals;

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
    for (const char *name : { "listupdate.txt", "version.txt" }) {
        if (!QFileInfo::exists(QDir(config.service.root).filePath(QString::fromLatin1(name))))
            std::fprintf(stderr, "kestrune-server: %s fehlt im Ordner %s\n", name,
                    qPrintable(config.service.root));
    }

    // Signals are taken by one thread only; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    Outbox outbox(QDir(config.service.root).filePath(u"outbox.sqlite"_s));
    if (!outbox.open(&error)) {
        std::fprintf(stderr, "kestrune-server: Ausgangsdatenbank: %s\n", qPrintable(error));
        return 1;
    }
    std::unique_ptr<MailSender> mail;
    if (!config.smtp.relay.isEmpty()) {
        mail = std::make_unique<MailSender>(outbox, config.smtp);
        mail->start();
    } else {
        std::fprintf(stderr,
                "kestrune-server: kein SMTP-Relay eingestellt, Merkzettel bleiben "
                "in outbox.sqlite\n");
    }
    VendorService service(config.service, outbox, [&mail] {
        if (mail)
            mail->wake();
    });
    if (!service.bind(config.host, config.port)) {
        std::fprintf(stderr, "kestrune-server: %s:%d nicht belegbar\n", qPrintable(config.host),
                config.port);
        return 1;
    }
    const QString hostForUrl = config.host.contains(u':') ? u'[' + config.host + u']' : config.host;
    std::printf("kestrune-server: http://%s:%d/ (Ordner %s)\n", qPrintable(hostForUrl),
            service.port(), qPrintable(config.service.root));
    std::fflush(stdout);

    std::atomic<bool> finished = false;
    std::thread signalThread([&] {
        pthread_setname_np(pthread_self(), "signals");
        int received = 0;
        sigwait(&stopSignals, &received);
        // A signal can come before the loop runs, when stop() has nothing to stop yet.
        while (!finished) {
            service.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    service.run();
    finished = true;
    // Ends the signal thread when the loop stopped for another reason.
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    if (mail)
        mail->stop();
    curl_global_cleanup();
    return 0;
}
