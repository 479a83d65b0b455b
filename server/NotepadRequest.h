#pragma once

#include <QByteArray>
#include <QString>

// The notepad's mail request: the form body "sZugang=...&sMail=...&sAnfrage=..." with
// the values as typed, not percent-encoded (the notepad removes every "&" from the
// notes, and a valid address has none). So the body is split at "&" and each pair at
// its first "="; "+" and "%" are kept as they are.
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
