#pragma once

#include <QString>

// Builds the shipped station database from the catalogue source (a UTF-8, TAB-separated
// file with the header name, url, tags, countrycode, state, language, bitrate,
// homepage, favicon, source_id). Pure mapping rules are exposed for tests.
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
// HLS playlists (.m3u8) are not played by the engine, so they are left out.
bool isPlayableUrl(const QString &url);

struct Options {
    QString revision;
    QString datum;
};

struct Report {
    int stations = 0; // catalogue rows with a station
    int skipped = 0; // source lines left out
};

// Writes a new database file at outPath (replacing one that is there, through a
// temporary file). Returns false with a message when the source cannot be read or
// the file cannot be written.
bool build(const QString &tsvPath, const QString &outPath, const Options &options, Report *report,
        QString *error);

} // namespace CatalogueConverter
