#pragma once

#include <QByteArray>
#include <QString>

// The notepad's mail request: the form body "sZugang=...&sMail=...&sAnfrage=...", each
// value form-encoded ("+" a blank, "%" and two hex digits a byte), so that "&", "+",
// "%" and "=" of the notes arrive as they were noted. Split at "&", each pair at its
// first "=", then decoded.
struct NotepadLimits {
    QString accessCode;
    qsizetype maxNotes = 32768; // characters
};

struct NotepadVerdict {
    int status = 400; // 200 accepted, 400 bad request, 403 wrong access code
    QString reason; // short German text for refusals
    QString address;
    QString notes;
};

NotepadVerdict checkNotepadRequest(const QByteArray &body, const NotepadLimits &limits);

// Bytes as UTF-8 where they are valid UTF-8, otherwise as Latin-1, so no byte is lost.
QString decodeBody(const QByteArray &bytes);
