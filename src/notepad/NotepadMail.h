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
// the window keeps painting.
bool SendNotepad(const NotepadMailService &service, const QString &address, const QString &notes);
