#pragma once

#include "Station.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QSqlQuery;

// Every statement the program sends to its station database, as named operations.
// Each operation opens the file (read-only for reads, read-write for writes), does its
// one job and closes the file before it returns. Values from the user (search text,
// genre, country) are bound, never joined into SQL: an apostrophe, "%", "_" or "*"
// is searched for as that character.
//
// Matching follows what users of the catalogue are used to: a case-insensitive
// substring match, also for umlauts and accented letters; names in German dictionary
// order; the bit rate compared as its three-character text.
//
// GUI thread only; no two operations overlap.
class StationDatabase {
public:
    explicit StationDatabase(QString path);

    const QString &path() const { return m_path; }

    // Technical text of the last failure, for the log only.
    QString lastError() const { return m_lastError; }
    // What made the last operation fail, as far as the user can act on it.
    enum class Failure {
        None,
        Busy, // another program holds the file locked; trying again later may work
        ReadOnly, // the file can only be read
        Other, // damaged file, disk error, a refused statement
    };
    Failure lastFailure() const { return m_failure; }
    // The cause of the last failure for a message box, one German sentence.
    QString failureText() const;
    // The file can be opened but not written (permissions, read-only mount).
    bool isReadOnly();

    // Result of a list statement. `ok` is false when a database step failed;
    // `resultRows` counts the statement's rows, `rows` only those with a stream URL
    // (rows without URL are empty slots and never listed).
    struct ListResult {
        bool ok = false;
        int resultRows = 0;
        QList<StationListRow> rows;
    };

    enum class Filter { Favoriten, Bitrate127, Bitrate159, Bitrate191, EigeneSender };
    enum class SortField { Bewertung, Counter, Zuletzt, Sendername };

    ListResult fullList(); // every named station, by name
    ListResult filterList(Filter filter); // by name
    ListResult genreList(const QString &genre); // genre contains the text
    ListResult countryList(const QString &code); // country contains the text
    ListResult sortedList(SortField field); // named stations; by name ascending, else descending
    ListResult searchList(const QString &text); // name, genre, town or description contain the text

    // One station by number; nullopt when the file fails or the row does not exist.
    std::optional<Station> loadStation(qint16 nr);

    enum class Field {
        SenderName,
        SenderUrl,
        Genre,
        Bitrate,
        Land,
        Ort,
        Sprache,
        beschreibung,
        standard,
        Counter,
        bewertung,
        zuletzt,
        Favorit,
        Absenkung,
        SenderLink,
        SenderBild
    };
    struct FieldValue {
        Field field;
        QVariant value; // a null QVariant writes Null
    };
    // Edits the row with this number; false (nothing written) when the file fails or
    // the row does not exist. All values are written together or not at all.
    bool updateStation(qint16 nr, const QList<FieldValue> &values);

    // Counts one play of a station: Counter + 1 (a Null count stays Null) and the time
    // of the play in `zuletzt`, formatted "yyyy.MM.dd hh:mm:ss".
    bool countPlay(qint16 nr, const QDateTime &when);

    // The lowest own-station slot (number above 8000) without stream URL.
    // `ok` false: the file failed; `nr` empty: every slot is taken.
    struct FreeSlot {
        bool ok = false;
        std::optional<qint16> nr;
    };
    FreeSlot firstFreeOwnSlot();

    std::optional<SettingsRow> readSettings();
    // Writes the presets, or revision and date, of the settings row.
    bool writePreset(int index, std::optional<qint16> nr, const QString &name); // index 0..5
    bool writeRevision(const QString &revision, const QString &datum);
    // One catalogue row as a list update rewrites it (trimmed texts as they stand). The
    // texts are views into the list file's text, which must outlive the row: a full
    // catalogue is 8000 rows of nine texts, and copying them would cost as much as
    // writing them.
    struct CatalogueRow {
        qint16 nr = 0;
        QStringView SenderName, SenderUrl, Genre, Land, Ort, Sprache, Bitrate, SenderLink,
                SenderBild;
    };
    struct CatalogueUpdate {
        bool ok = false; // false: nothing was changed
        int written = 0; // rows rewritten
        int missing = 0; // rows the file named that the list does not have
    };
    // Rewrites the named catalogue rows (standard set) and stores the new revision and
    // date, all in one transaction: a failure part-way changes nothing. Rows of own
    // stations (above 8000) are never touched. progress(i) is called after row i.
    CatalogueUpdate applyCatalogueUpdate(const QList<CatalogueRow> &rows, const QString &revision,
            const QString &datum, const std::function<void(int)> &progress = {});

    // The user's e-mail address (extra2), stored only when the user agreed to it.
    bool writeEmailAddress(const QString &address);

    // Notepad lines in storage order.
    std::optional<QStringList> readNotepad();
    bool addNotepadEntry(const QString &titel);
    // Replaces the whole notepad in one transaction: a failure keeps the old lines.
    bool replaceNotepad(const QStringList &lines);
    // Notepad lines with their row ids, in storage order.
    struct NotepadRow {
        qint64 rowid = 0;
        QString titel;
    };
    std::optional<QList<NotepadRow>> readNotepadRows();
    // Deletes these rows and adds these lines, in one transaction; the new lines' row
    // ids in their order, or nullopt when nothing was changed.
    std::optional<QList<qint64>> changeNotepad(
            const QList<qint64> &deleteRows, const QStringList &addLines);

private:
    ListResult runList(const QString &sql, const QList<QVariant> &bindings);
    // code: SQLite's result code of the failing step (0: none known).
    bool fail(const QString &detail, int code = 0);
    // One reading statement with bound values; readRows gets the executed query.
    bool read(const QString &sql, const QList<QVariant> &values,
            const std::function<void(QSqlQuery &)> &readRows);
    // One writing statement with bound values; oneRowOf names the table when exactly
    // one row must change.
    bool write(const QString &sql, const QList<QVariant> &values, const char *oneRowOf);

    QString m_path;
    QString m_lastError;
    Failure m_failure = Failure::None;
};
