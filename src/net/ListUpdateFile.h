#pragma once

#include "StationDatabase.h"

#include <QList>
#include <QString>

// The station-list file of the vendor's server: Latin-1 text, lines separated by line
// feeds, fields by "²". Line 0 is the header (revision, date); the lines after it are
// stations (number, name, address, genre, country, town, language, bit rate, web page,
// picture). The last two pieces after splitting at line feeds are never read.
struct ListUpdateFile {
    enum class Error {
        None,
        TooFewLines, // fewer than three pieces
        BadRevision, // the header's revision is empty or holds blanks
        Incomplete, // the header's check (ListUpdateCheck) fails: the file was cut short
    };
    Error error = Error::None;
    QString revision; // trimmed
    QString datum; // as it stands, untrimmed
    QString text; // the file; the rows' texts are views into it
    // The stations to write, with the index of their line (1-based, for the progress).
    QList<StationDatabase::CatalogueRow> rows;
    QList<int> lineOf;
    int lineCount = 0; // station lines read: pieces 1 to n-3
    // Lines left out that carry something: a number that is no catalogue row (1..8000;
    // own stations above it are never touched) or fewer than ten fields. Empty lines
    // and lines without a number are not counted.
    int skipped = 0;
};

ListUpdateFile parseListUpdateFile(const QString &text);

// Blanks (only U+0020) removed at both ends, as the file's format wants it.
QString trimBlanks(QStringView text);
