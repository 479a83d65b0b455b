#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;

// The printed notepad, one text line per list line: two empty lines, the heading
// "Kestrune - Merkzettel", a rule of 45 hyphens, the entries, the rule again, the time
// of printing and a footer that names the web site and the makers.
QStringList notepadPrintLines(
        const QStringList &entries, const QDateTime &printedAt, const QString &serverBaseUrl);

// Draws the lines top to bottom on the device (a printer, or a PDF in tests); a line
// wider than the page wraps, a full page continues on the next. False when painting
// could not start (no printer, unwritable file).
bool printNotepad(QPagedPaintDevice &device, const QStringList &lines);
