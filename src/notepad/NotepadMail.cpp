#include "NotepadMail.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcNotepad, "kestrune.notepad", QtWarningMsg)

QByteArray notepadRequestBody(
        const QString &accessCode, const QString &address, const QString &notes)
{
    return "sZugang=" + QUrl::toPercentEncoding(accessCode) + "&sMail="
            + QUrl::toPercentEncoding(address) + "&sAnfrage=" + QUrl::toPercentEncoding(notes);
}

QString notepadServiceMessage(long status, const QByteArray &body)
{
    if (status != 202 && status != 429 && status != 503)
        return {};
    const QString text = QString::fromUtf8(body).trimmed();
    // A proxy's HTML error page is no message for the user.
    if (text.isEmpty() || text.size() > 300 || text.contains(u'<') || text.contains(u'\n'))
        return {};
    return text;
}

bool SendNotepad(const NotepadMailService &service, const QString &address, const QString &notes,
        QString *serviceMessage)
{
    if (serviceMessage)
        serviceMessage->clear();
    const QByteArray body = notepadRequestBody(service.accessCode, address, notes);
    const HttpFetch::Result result = HttpFetch::whileWindowPaints([&] {
        return HttpFetch::post(
                service.url, "application/x-www-form-urlencoded", body, service.limits);
    });
    // Exactly "OK": a blank around it or another case is no confirmation.
    if (result.ok() && result.body == "OK")
        return true;
    if (serviceMessage && result.failure == HttpFetch::Failure::None)
        *serviceMessage = notepadServiceMessage(result.status, result.body);
    // The service's reason (403 access refused, 400 ...) for the log; never the address.
    qCInfo(lcNotepad) << "notepad mail refused: failure" << int(result.failure) << "status"
                      << result.status << result.body.left(200);
    return false;
}
