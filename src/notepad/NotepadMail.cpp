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

bool SendNotepad(const NotepadMailService &service, const QString &address, const QString &notes)
{
    const QByteArray body = notepadRequestBody(service.accessCode, address, notes);
    const HttpFetch::Result result = HttpFetch::whileWindowPaints([&] {
        return HttpFetch::post(
                service.url, "application/x-www-form-urlencoded", body, service.limits);
    });
    // Exactly "OK": a blank around it or another case is no confirmation.
    if (result.ok() && result.body == "OK")
        return true;
    // The service's reason (403 access refused, 400 ...) for the log; never the address.
    qCInfo(lcNotepad) << "notepad mail refused: failure" << int(result.failure) << "status"
                      << result.status << result.body.left(200);
    return false;
}
