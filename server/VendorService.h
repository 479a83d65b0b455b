#pragma once

#include "NotepadRequest.h"

#include <QString>

#include <functional>
#include <memory>

namespace httplib {
class Server;
}
class Outbox;

struct ServiceSettings {
    QString root; // listupdate.txt, version.txt, the pages; the outbox lives here too
    QString accessCode; // what the notepad sends as sZugang
    size_t maxBody = 65536; // bytes; larger bodies are refused with 413
    qsizetype maxNotes = 32768; // characters of the notes
};

// The vendor web service on cpp-httplib: fixed paths only, files read from the root
// on each request (so a new listupdate.txt needs no restart). Handlers run on the
// library's worker threads; they share only the outbox (which locks) and the
// settings (immutable).
class VendorService {
public:
    VendorService(ServiceSettings settings, Outbox &outbox, std::function<void()> mailQueued);
    ~VendorService();

    // Port 0 takes a free port; port() then tells which.
    bool bind(const QString &host, int port);
    int port() const { return m_port; }
    void run(); // blocks until stop()
    void stop(); // any thread

private:
    void routes();

    const ServiceSettings m_settings;
    Outbox &m_outbox;
    const std::function<void()> m_mailQueued;
    std::unique_ptr<httplib::Server> m_http;
    int m_port = 0;
};
