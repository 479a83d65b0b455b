#pragma once

#include <QByteArray>
#include <QString>

// The check a station-list file carries against being cut short on its way (a file
// that ends in the middle is served whole by a server that never saw the rest). Two
// further fields of the header line, after revision and date, which older players
// ignore: the number of station lines and the SHA-256 (64 lower-case hex digits) of
// every byte after the header line's line feed, up to the end of the file.
//
//   revision²date²count²sha256
//
// A header whose fourth field is not 64 hex digits carries no check (older lists, or
// other texts there, which were always ignored); one that carries it must pass, else
// the file is refused.
namespace ListUpdateCheck {

// "²count²sha256" for the header of a file with this body (the Latin-1 bytes after the
// header line) and this many station lines.
QString headerFields(int stationLines, const QByteArray &body);

enum class Result { NoCheck, Passed, Failed };
// extraFields: the header's fields after the date, trimmed; stationLines: the lines
// between the header and the closing empty line.
Result verify(const QStringList &extraFields, int stationLines, const QByteArray &body);

} // namespace ListUpdateCheck
