#pragma once

#include "HttpFetch.h"

#include <QByteArray>
#include <QString>

// The notepad's mail request to the vendor service: a form POST to
// /sendeMerkzettel.php with the access code, the address and the notes. The service
// sends the mail; the program never stores the address typed for it.
struct NotepadMailService {
    QString url; // the server's base address followed by "/sendeMerkzettel.php"
    QString accessCode;
    // The window paints meanwhile, but takes no input: this bounds the wait.
    HttpFetch::Limits limits { 10000, 20000, 64 * 1024 };
};

// "sZugang=...&sMail=...&sAnfrage=..." with every value percent-encoded as UTF-8, so
// that "&", "+", "%" and "=" in a title arrive as noted.
QByteArray notepadRequestBody(
        const QString &accessCode, const QString &address, const QString &notes);

// Sends the notes (each line ended by a line feed) to the address. True only when the
// service answered status 200 with exactly "OK". Blocks the caller; on the GUI thread
// the window keeps painting. When the service did not send the mail but said why for
// the user (202: the address must be confirmed first, with the link sent there; 429:
// too many mails; 503: no room), *serviceMessage receives its German text; otherwise
// it is left empty.
bool SendNotepad(const NotepadMailService &service, const QString &address, const QString &notes,
        QString *serviceMessage = nullptr);

// The service's text for the user in an answer of status 202, 429 or 503: one short
// line of UTF-8 plain text; empty for any other answer.
QString notepadServiceMessage(long status, const QByteArray &body);
