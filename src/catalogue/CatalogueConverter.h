#pragma once

#include <QList>
#include <QString>

// Builds the shipped station database from the catalogue source (a UTF-8, TAB-separated
// file with the header name, url, tags, countrycode, state, language, bitrate,
// homepage, favicon, source_id), and the list-update file that carries the same
// catalogue to players. Pure mapping rules are exposed for tests.
//
// Station numbers come from a committed number map (data/station-numbers.tsv): a
// user's favourites, ratings and presets belong to a row number, so a station keeps
// its number for good, a new station takes a number never used before, and the number
// of a station that left the source is emptied and never given again.
namespace CatalogueConverter {

constexpr int kLastCatalogueNumber = 8000;
constexpr int kFirstOwnSlot = 8001;
constexpr int kLastOwnSlot = 8200;

// ISO 3166 alpha-2 code -> one of the sixteen country codes, else "?".
QString mapCountry(const QString &iso2);
// Comma-separated language names -> the first that names one of the twelve
// language codes, else "?". Nothing is inferred from the country.
QString mapLanguage(const QString &languages);
// Comma-separated tags -> the genre names they plainly mean, joined by ",", in tag
// order without repeats; tags that mean no genre of the vocabulary are dropped.
QString mapGenres(const QString &tags);
// Decimal kbit/s -> three characters ("64" -> "064"); unknown or not representable
// in three digits -> empty.
QString mapBitrate(const QString &kbps);
// The engine plays http and https addresses (streams, playlists, HLS); others are left out.
bool isPlayableUrl(const QString &url);

// The identity of a station in the number map: its stream address, trimmed, with
// scheme and host in lower case and without trailing "/".
QString stationKey(const QString &url);

// The list-update file is Latin-1, fields are separated by "²" and lines by line
// feeds. A text field keeps what Latin-1 can carry; other letters lose their accents
// where they have one, typographic quotes and dashes become their plain forms, the
// rest becomes "?". "²" becomes "2", line breaks and TABs become blanks.
QString listUpdateText(const QString &text);
// An address field: characters outside printable Latin-1, and "²", are
// percent-encoded as UTF-8, which names the same resource.
QString listUpdateAddress(const QString &url);

struct NumberedStation {
    int nr = 0;
    QString key; // stationKey of the stream address
    QString name; // for the reader of the file only; never matched
};

// The number map file: UTF-8, header "nr<TAB>url<TAB>name", one station per line.
// Lines are only ever added. Returns false with a message when the file is malformed
// (numbers outside 1..8000, a number or address twice).
bool readNumberMap(const QString &path, QList<NumberedStation> *map, QString *error);
bool writeNumberMap(const QString &path, const QList<NumberedStation> &map, QString *error);

struct Options {
    QString revision;
    QString datum;
    // The number map. Empty: stations are numbered 1..N in file order (fixtures).
    // Given: every station of the source must be in it (see updateNumbers).
    QString numbersPath;
    // Where to write the list-update file of the same catalogue; empty: not written.
    QString listUpdatePath;
};

struct Report {
    int stations = 0; // catalogue rows with a station
    int skipped = 0; // source lines left out
    int gone = 0; // numbers of the map whose station left the source (rows emptied)
};

// Writes a new database file at outPath (replacing one that is there, through a
// temporary file), and the list-update file when asked. Returns false with a message
// when the source or the map cannot be read, a station has no number, or a file
// cannot be written.
bool build(const QString &tsvPath, const QString &outPath, const Options &options, Report *report,
        QString *error);

struct NumbersReport {
    int added = 0; // new stations, numbered from firstNew on
    int firstNew = 0;
    int gone = 0; // stations of the map that the source no longer has
};

// Extends the number map at numbersPath (created when missing) with the stations of
// the source it does not know, in source order, from the highest number ever given
// + 1. Refuses, leaving the file unchanged, when the numbers up to 8000 do not suffice.
bool updateNumbers(
        const QString &tsvPath, const QString &numbersPath, NumbersReport *report, QString *error);

} // namespace CatalogueConverter
