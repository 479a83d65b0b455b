#include "VendorService.h"

#include "FaultReport.h"
#include "Outbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <httplib.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const char *const kText = "text/plain; charset=utf-8";
const char *const kHtml = "text/html; charset=utf-8";

// Printable ASCII only, at most 200 characters; "-" for nothing.
std::string forLog(const std::string &text)
{
    std::string out;
    for (const char c : text.substr(0, 200))
        out += (c > 0x20 && c < 0x7F && c != '"') ? c : '?';
    return out.empty() ? std::string("-") : out;
}

// One line per request, without bodies or query (a fault report's query holds an
// e-mail address).
void logRequest(const httplib::Request &req, const httplib::Response &res)
{
    const QByteArray when = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    std::fprintf(stderr, "%s %s \"%s %s\" %d %zu\n", when.constData(),
            forLog(req.remote_addr).c_str(), forLog(req.method).c_str(), forLog(req.path).c_str(),
            res.status, res.body.size());
}

QString reasonOf(int status)
{
    switch (status) {
    case 400: return u"Ungültige Anfrage"_s;
    case 403: return u"Zugang verweigert"_s;
    case 404: return u"Nicht gefunden"_s;
    case 405: return u"Methode nicht erlaubt"_s;
    case 413: return u"Anfrage zu groß"_s;
    case 414: return u"Adresse zu lang"_s;
    default: return status >= 500 ? u"Interner Fehler"_s : u"Fehler"_s;
    }
}

void answer(httplib::Response &res, int status, const QString &text, const char *type = kText)
{
    res.status = status;
    res.set_content(text.toStdString(), type);
}

QString page(const QString &title, const QString &body)
{
    return u"<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n<title>"_s
            + title.toHtmlEscaped()
            + u"</title>\n<meta name=\"viewport\" content=\"width=device-width, "
              u"initial-scale=1\">\n"
              "</head>\n<body>\n"_s
            + body + u"\n<p><a href=\"/\">Zur Startseite</a></p>\n</body>\n</html>\n"_s;
}

} // namespace

VendorService::VendorService(
        ServiceSettings settings, Outbox &outbox, std::function<void()> mailQueued)
    : m_settings(std::move(settings))
    , m_outbox(outbox)
    , m_mailQueued(std::move(mailQueued))
    , m_http(std::make_unique<httplib::Server>())
{
    // The library refuses bodies over the hard limit before reading them; between the
    // two limits the body is read and refused (413) by the notepad handler. Every
    // connection serves one request: nothing of a refused body can be read as the
    // next request.
    m_http->set_payload_max_length(m_settings.maxBody * 4);
    m_http->set_keep_alive_max_count(1);
    m_http->set_read_timeout(10);
    m_http->set_write_timeout(30);
    m_http->set_keep_alive_timeout(5);
    m_http->set_logger(logRequest);
    m_http->set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            answer(res, res.status, reasonOf(res.status));
    });
    m_http->set_exception_handler([](const httplib::Request &, httplib::Response &res,
                                          std::exception_ptr) { answer(res, 500, reasonOf(500)); });
    routes();
}

VendorService::~VendorService() = default;

bool VendorService::bind(const QString &host, int port)
{
    const std::string h = host.toStdString();
    if (port == 0) {
        m_port = m_http->bind_to_any_port(h);
        return m_port > 0;
    }
    m_port = port;
    return m_http->bind_to_port(h, port);
}

void VendorService::run()
{
    m_http->listen_after_bind();
}

void VendorService::stop()
{
    m_http->stop();
}

void VendorService::routes()
{
    // A file of the root, read as it is now; missing files are 404.
    const auto file = [this](const char *name, const char *type) {
        return [this, name, type](const httplib::Request &, httplib::Response &res) {
            QFile f(QDir(m_settings.root).filePath(QString::fromLatin1(name)));
            if (!f.open(QIODevice::ReadOnly)) {
                res.status = 404;
                return;
            }
            const QByteArray bytes = f.readAll();
            res.status = 200;
            res.set_content(bytes.constData(), size_t(bytes.size()), type);
        };
    };
    m_http->Get("/listupdate.txt", file("listupdate.txt", "text/plain; charset=iso-8859-1"));
    m_http->Get("/version.txt", file("version.txt", "text/plain; charset=us-ascii"));
    m_http->Get("/", file("index.html", kHtml));
    // The player opens /hilfe and /hilfe/#1 (the browser drops the fragment).
    m_http->Get(R"(/hilfe/?)", file("hilfe.html", kHtml));
    m_http->Get("/pages/download.php", file("download.html", kHtml));
    m_http->Get("/screenshot.png", file("screenshot.png", "image/png"));

    // Read through a content reader: the library's own form parsing refuses
    // form bodies over 8 KiB, and a long notepad is larger.
    m_http->Post("/sendeMerkzettel.php",
            [this](const httplib::Request &, httplib::Response &res,
                    const httplib::ContentReader &reader) {
                // Bodies up to the hard limit are read to the end even when too large, so the
                // refusal reaches the client and the connection stays in step.
                std::string body;
                bool tooLarge = false;
                const bool complete = reader([&](const char *data, size_t length) {
                    tooLarge = tooLarge || body.size() + length > m_settings.maxBody;
                    if (!tooLarge)
                        body.append(data, length);
                    return true;
                });
                if (!complete || tooLarge) {
                    answer(res, 413, reasonOf(413));
                    return;
                }
                const NotepadVerdict v = checkNotepadRequest(QByteArray::fromStdString(body),
                        { m_settings.accessCode, m_settings.maxNotes });
                if (v.status != 200) {
                    answer(res, v.status, v.reason);
                    return;
                }
                if (!m_outbox.addNotepad(v.address, v.notes)) {
                    answer(res, 500, reasonOf(500));
                    return;
                }
                m_mailQueued();
                // The notepad counts exactly this answer as success.
                answer(res, 200, u"OK"_s);
            });

    m_http->Get("/sender/fehler.html", [this](const httplib::Request &req, httplib::Response &res) {
        // The report is the whole raw query, without a parameter name.
        const size_t q = req.target.find('?');
        const QByteArray query = q == std::string::npos
                ? QByteArray()
                : QByteArray::fromStdString(req.target.substr(q + 1));
        QString reason;
        const std::optional<FaultReport> report = parseFaultReport(query, &reason);
        if (!report) {
            answer(res, 400,
                    page(u"Fehlermeldung"_s,
                            u"<h1>Fehlermeldung nicht angekommen</h1>\n<p>"_s
                                    + reason.toHtmlEscaped()
                                    + u" Bitte melden Sie den Sender erneut aus Kestrune heraus.</p>"_s),
                    kHtml);
            return;
        }
        if (!m_outbox.addFaultReport(*report)) {
            answer(res, 500,
                    page(u"Fehlermeldung"_s,
                            u"<h1>Fehlermeldung nicht gespeichert</h1>\n<p>Bitte versuchen Sie es"
                            " später noch einmal.</p>"_s),
                    kHtml);
            return;
        }
        QString station = report->station;
        if (report->nr)
            station += u" (Nr "_s + QString::number(*report->nr) + u')';
        answer(res, 200,
                page(u"Danke für Ihre Meldung"_s,
                        u"<h1>Danke!</h1>\n<p>Ihre Meldung zum Sender <strong>"_s
                                + station.toHtmlEscaped()
                                + u"</strong> ist angekommen. Wir prüfen die Senderadresse und"
                                  " korrigieren sie mit einem der nächsten Listen-Updates.</p>"_s),
                kHtml);
    });
}
