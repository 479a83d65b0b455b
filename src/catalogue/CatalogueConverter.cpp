/*
 * Builds a station catalogue from a tab-separated source list. readSource filters and normalizes
 * the source rows, keyed by stationKey. Each key gets a number, either from a checked-in number
 * map or from one built by extendMap, and numberRows then places each row at its number.
 * writeDatabase fills an SQLite file in a temporary folder, which is copied to the target; an
 * optional list-update file lists the numbered stations in Latin-1 text. updateNumbers runs the
 * same source reading but only extends and rewrites the number map, so numbers once given stay
 * with their address.
 */
#include "CatalogueConverter.h"

#include "DatabaseSchema.h"
#include "GenreVocabulary.h"
#include "ListUpdateCheck.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace CatalogueConverter {

QString mapCountry(const QString &iso2)
{
    static const QHash<QString, QString> table = { { u"DE"_s, u"GER"_s }, { u"AT"_s, u"AUT"_s },
        { u"CH"_s, u"SUI"_s }, { u"GB"_s, u"GBR"_s }, { u"IT"_s, u"ITA"_s }, { u"FR"_s, u"FRA"_s },
        { u"ES"_s, u"ESP"_s }, { u"BE"_s, u"BEL"_s }, { u"BG"_s, u"BUL"_s }, { u"DK"_s, u"DEN"_s },
        { u"IE"_s, u"IRL"_s }, { u"MK"_s, u"MKD"_s }, { u"NL"_s, u"NED"_s }, { u"SK"_s, u"SVK"_s },
        { u"SI"_s, u"SLO"_s }, { u"LU"_s, u"LUX"_s } };
    // The code is trimmed and uppercased, so " de" yields "GER". Unknown or empty codes give "?".
    return table.value(iso2.trimmed().toUpper(), u"?"_s);
}

QString mapLanguage(const QString &languages)
{
    // Names as the source writes them (English, some native or German forms).
    static const QHash<QString, QString> table = { { u"german"_s, u"ger"_s },
        { u"deutsch"_s, u"ger"_s }, { u"english"_s, u"eng"_s }, { u"american english"_s, u"eng"_s },
        { u"british english"_s, u"eng"_s }, { u"en"_s, u"eng"_s }, { u"italian"_s, u"ita"_s },
        { u"italiano"_s, u"ita"_s }, { u"french"_s, u"fre"_s }, { u"français"_s, u"fre"_s },
        { u"fr"_s, u"fre"_s }, { u"france"_s, u"fre"_s }, { u"spanish"_s, u"spa"_s },
        { u"español"_s, u"spa"_s }, { u"spain"_s, u"spa"_s }, { u"dutch"_s, u"dut"_s },
        { u"nederlands"_s, u"dut"_s }, { u"flemish"_s, u"dut"_s }, { u"bulgarian"_s, u"bul"_s },
        { u"bulgarien"_s, u"bul"_s }, { u"danish"_s, u"dan"_s }, { u"dansk"_s, u"dan"_s },
        { u"irish"_s, u"gle"_s }, { u"irish gaelic"_s, u"gle"_s }, { u"macedonian"_s, u"mac"_s },
        { u"slovak"_s, u"slo"_s }, { u"slovenian"_s, u"slv"_s }, { u"slovene"_s, u"slv"_s } };
    // The first listed name with a known code wins. "Swiss German, German" skips the unknown first
    // entry and returns "ger"; if no name matches, the result is "?".
    const QStringList names = languages.split(u',', Qt::SkipEmptyParts);
    for (const QString &name : names) {
        const auto it = table.constFind(name.trimmed().toLower());
        if (it != table.constEnd())
            return *it;
    }
    return u"?"_s;
}

namespace {

// Tags that plainly mean a genre of the vocabulary under another spelling or language.
const QHash<QString, QString> &genreSynonyms()
{
    // Keys are lowercase because mapGenres looks up the lowercased tag; values are the
    // vocabulary's own spellings.
    static const QHash<QString, QString> table = { { u"2000s"_s, u"00s"_s },
        { u"2000er"_s, u"00s"_s }, { u"2000's"_s, u"00s"_s }, { u"50er"_s, u"50s"_s },
        { u"50's"_s, u"50s"_s }, { u"60er"_s, u"60s"_s }, { u"60's"_s, u"60s"_s },
        { u"70er"_s, u"70s"_s }, { u"70's"_s, u"70s"_s }, { u"80er"_s, u"80s"_s },
        { u"80's"_s, u"80s"_s }, { u"1980s"_s, u"80s"_s }, { u"90er"_s, u"90s"_s },
        { u"90's"_s, u"90s"_s }, { u"1990s"_s, u"90s"_s }, { u"a cappella"_s, u"Acapella"_s },
        { u"acappella"_s, u"Acapella"_s }, { u"avant-garde"_s, u"Avantgarde"_s },
        { u"ballads"_s, u"Ballad"_s }, { u"balladen"_s, u"Ballad"_s },
        { u"bigband"_s, u"Big Band"_s }, { u"britpop"_s, u"BritPop"_s },
        { u"chillout"_s, u"Chillout"_s }, { u"chill"_s, u"Chillout"_s },
        { u"chill-out"_s, u"Chillout"_s }, { u"chansons"_s, u"Chanson"_s },
        { u"chart"_s, u"Charts"_s }, { u"christlich"_s, u"Christian"_s },
        { u"classique"_s, u"Classical"_s }, { u"klassische musik"_s, u"Klassik"_s },
        { u"comedy"_s, u"Comedy"_s }, { u"kabarett"_s, u"Cabaret"_s },
        { u"culture"_s, u"Kultur"_s }, { u"cultural"_s, u"Kultur"_s }, { u"kultur"_s, u"Kultur"_s },
        { u"electronic"_s, u"Electro"_s }, { u"electronica"_s, u"Electro"_s },
        { u"elektro"_s, u"Electro"_s }, { u"elektronisch"_s, u"Electro"_s },
        { u"evergreens"_s, u"Evergreen"_s }, { u"film"_s, u"Film Musik"_s },
        { u"filmmusik"_s, u"Film Musik"_s }, { u"football"_s, u"Fussball"_s },
        { u"fußball"_s, u"Fussball"_s }, { u"soccer"_s, u"Fussball"_s },
        { u"folk rock"_s, u"Folk-Rock"_s }, { u"hip hop"_s, u"Hip-Hop"_s },
        { u"hiphop"_s, u"Hip-Hop"_s }, { u"humor"_s, u"Humour"_s }, { u"information"_s, u"Info"_s },
        { u"informations"_s, u"Info"_s }, { u"informationen"_s, u"Info"_s },
        { u"infos"_s, u"Info"_s }, { u"children"_s, u"Kids"_s }, { u"kinder"_s, u"Kids"_s },
        { u"kinderlieder"_s, u"Kids"_s }, { u"latino"_s, u"Latin"_s }, { u"latina"_s, u"Latin"_s },
        { u"live"_s, u"Live Music"_s }, { u"love"_s, u"Love Songs"_s },
        { u"liebeslieder"_s, u"Love Songs"_s }, { u"meditation"_s, u"Meditative"_s },
        { u"musicals"_s, u"Musical"_s }, { u"nachrichten"_s, u"News"_s },
        { u"noticias"_s, u"News"_s }, { u"oper"_s, u"Opera"_s }, { u"party"_s, u"Party Music"_s },
        { u"politics"_s, u"Politik"_s }, { u"political"_s, u"Politik"_s },
        { u"politique"_s, u"Politik"_s }, { u"r'n'b"_s, u"RnB"_s }, { u"r&b"_s, u"RnB"_s },
        { u"rhythm and blues"_s, u"RnB"_s }, { u"rock'n'roll"_s, u"Rock and Roll"_s },
        { u"rock 'n' roll"_s, u"Rock and Roll"_s }, { u"rock n roll"_s, u"Rock and Roll"_s },
        { u"soundtracks"_s, u"Soundtrack"_s }, { u"sports"_s, u"Sport"_s },
        { u"deportes"_s, u"Sport"_s }, { u"synth-pop"_s, u"Synthpop"_s },
        { u"synth pop"_s, u"Synthpop"_s }, { u"top40"_s, u"Top 40"_s },
        { u"variety"_s, u"Various"_s }, { u"volkstümliche musik"_s, u"Volksmusik"_s },
        { u"education"_s, u"Wissen"_s }, { u"educational"_s, u"Wissen"_s },
        { u"science"_s, u"Wissen"_s } };
    return table;
}

const QHash<QString, QString> &vocabularyByLowerName()
{
    // Built once on first use. It maps each lowercased vocabulary name to its spelling, so the
    // case of a tag does not matter.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const QString &name : GenreVocabulary::names())
            t.insert(name.toLower(), name);
        return t;
    }();
    return table;
}

} // namespace

QString mapGenres(const QString &tags)
{
    QStringList genres;
    for (const QString &tag : tags.split(u',', Qt::SkipEmptyParts)) {
        const QString key = tag.trimmed().toLower();
        // The vocabulary is tried before the synonyms. Tags matching neither are dropped, and
        // repeats keep their first position: "hip hop, HipHop" gives "Hip-Hop" once.
        QString genre = vocabularyByLowerName().value(key);
        if (genre.isEmpty())
            genre = genreSynonyms().value(key);
        if (!genre.isEmpty() && !genres.contains(genre))
            genres << genre;
    }
    return genres.join(u',');
}

QString mapBitrate(const QString &kbps)
{
    const QString t = kbps.trimmed();
    bool ok = false;
    const int value = t.toInt(&ok);
    // Non-numbers, zero, negatives and values of 1000 or more give an empty string, which becomes
    // NULL in the database. Valid values are padded to three digits, so " 64 " gives "064".
    if (!ok || value <= 0 || value > 999)
        return {};
    return QString::number(value).rightJustified(3, u'0');
}

bool isPlayableUrl(const QString &url)
{
    const QString lower = url.trimmed().toLower();
    return lower.startsWith(u"http://") || lower.startsWith(u"https://");
}

QString stationKey(const QString &url)
{
    QString key = url.trimmed();
    const qsizetype schemeEnd = key.indexOf(u"://");
    if (schemeEnd > 0) {
        qsizetype hostEnd = key.size();
        for (const char16_t stop : { u'/', u'?', u'#' }) {
            const qsizetype i = key.indexOf(QChar(stop), schemeEnd + 3);
            if (i >= 0 && i < hostEnd)
                hostEnd = i;
        }
        key = key.left(hostEnd).toLower() + key.mid(hostEnd);
    }
    while (key.endsWith(u'/'))
        key.chop(1);
    return key;
}

namespace {

// What the list-update file cannot carry in a text field, in its plain form.
QString plainForm(char32_t c)
{
    // Typographic quotes, primes, dashes, the ellipsis and the euro sign get ASCII forms, so they
    // do not fall back to "?" below.
    switch (c) {
    case U'\u2018':
    case U'\u2019':
    case U'\u201A':
    case U'\u2032': return u"'"_s;
    case U'\u201C':
    case U'\u201D':
    case U'\u201E':
    case U'\u2033': return u"\""_s;
    case U'\u2010':
    case U'\u2011':
    case U'\u2012':
    case U'\u2013':
    case U'\u2014':
    case U'\u2212': return u"-"_s;
    case U'\u2026': return u"..."_s;
    case U'\u20AC': return u"EUR"_s;
    default: break;
    }
    // A letter with an accent that Latin-1 lacks keeps its base letter (Č -> C).
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
    QString kept;
    for (const QChar d : decomposed) {
        if (d.category() == QChar::Mark_NonSpacing)
            continue;
        if (d.unicode() < 0x20 || d.unicode() > 0xFF || (d.unicode() >= 0x7F && d.unicode() < 0xA0))
            return u"?"_s;
        kept += d;
    }
    return kept.isEmpty() ? u"?"_s : kept;
}

template<typename Fn> void forEachCodePoint(const QString &text, Fn fn)
{
    // Working on code points means a surrogate pair, such as an emoji, is one character and yields
    // one "?".
    const QList<uint> points = text.toUcs4();
    for (const uint p : points)
        fn(char32_t(p));
}

} // namespace

QString listUpdateText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c) {
        // "²" separates the fields of the update file, so it becomes "2". C0 and C1 controls
        // become spaces, other Latin-1 characters pass through, and everything else goes through
        // plainForm. The result is always Latin-1.
        if (c == U'\u00B2')
            out += u'2';
        else if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            out += u' ';
        else if (c <= 0xFF)
            out += QChar(char16_t(c));
        else
            out += plainForm(c);
    });
    return out;
}

QString listUpdateAddress(const QString &url)
{
    QString out;
    out.reserve(url.size());
    forEachCodePoint(url, [&](char32_t c) {
        // Printable Latin-1 characters other than space, DEL, C1 controls, NBSP and "²" are kept.
        // Everything else is percent-encoded as its UTF-8 bytes: a space becomes "%20" and "²"
        // becomes "%C2%B2", while "é" is kept.
        if (c > 0x20 && c <= 0xFF && !(c >= 0x7F && c < 0xA1) && c != U'\u00B2') {
            out += QChar(char16_t(c));
            return;
        }
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        for (const char b : utf8) {
            out += u'%';
            out += QString::number(uchar(b), 16).toUpper().rightJustified(2, u'0');
        }
    });
    return out;
}

namespace {

// The exact first line of a number map. readNumberMap rejects a file that starts any other way,
// and writeNumberMap writes it.
const QString kMapHeader = u"nr\turl\tname"_s;

} // namespace

bool readNumberMap(const QString &path, QList<NumberedStation> *map, QString *error)
{
    // On failure the list holds the lines accepted so far.
    map->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"Nummernliste nicht lesbar: "_s + path;
        return false;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    if (in.readLine() != kMapHeader) {
        *error = u"Nummernliste ohne Kopfzeile \"nr, url, name\": "_s + path;
        return false;
    }
    QSet<int> numbers;
    QSet<QString> keys;
    int lineNo = 1;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        // Blank lines are skipped but still counted, so error messages name the file's real line.
        if (line.isEmpty())
            continue;
        const QStringList f = line.split(u'\t');
        bool ok = false;
        const int nr = f.value(0).toInt(&ok);
        const QString where = path + u", Zeile "_s + QString::number(lineNo) + u": "_s;
        // A line needs exactly three tab-separated fields, a number from 1 to kLastCatalogueNumber
        // and a non-empty address. The address is compared as written, not passed through
        // stationKey.
        if (f.size() != 3 || !ok || nr < 1 || nr > kLastCatalogueNumber || f.at(1).isEmpty()) {
            *error = where + u"erwartet Nummer 1..8000, Adresse und Name"_s;
            return false;
        }
        // A number or address that appears twice rejects the whole file.
        if (numbers.contains(nr) || keys.contains(f.at(1))) {
            *error = where + u"Nummer oder Adresse doppelt"_s;
            return false;
        }
        numbers.insert(nr);
        keys.insert(f.at(1));
        map->append({ nr, f.at(1), f.at(2) });
    }
    return true;
}

bool writeNumberMap(const QString &path, const QList<NumberedStation> &map, QString *error)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = u"Nummernliste nicht schreibbar: "_s + path;
        return false;
    }
    QByteArray text = kMapHeader.toUtf8() + '\n';
    for (const NumberedStation &s : map) {
        // The name is for reading only; no TAB may split its line.
        QString name = s.name;
        name.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        text += QByteArray::number(s.nr) + '\t' + s.key.toUtf8() + '\t' + name.toUtf8() + '\n';
    }
    // QSaveFile replaces the target only on a full write and a successful commit; otherwise the
    // old map stays.
    if (out.write(text) != text.size() || !out.commit()) {
        *error = u"Nummernliste nicht schreibbar: "_s + path;
        return false;
    }
    return true;
}

namespace {

// Holds one accepted source line: key is stationKey(url), and the other members hold the values
// written to the database columns of similar names.
struct Row {
    QString key, name, url, genre, land, ort, sprache, bitrate, link, bild;
};

bool readSource(const QString &tsvPath, QList<Row> *rows, int *skipped, QString *error)
{
    QFile file(tsvPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"Quelldatei nicht lesbar: "_s + tsvPath;
        return false;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    // Columns are found by their header names, so their order in the source is free. A missing
    // column fails the read.
    const QStringList header = in.readLine().split(u'\t');
    const QStringList wanted = { u"name"_s, u"url"_s, u"tags"_s, u"countrycode"_s, u"state"_s,
        u"language"_s, u"bitrate"_s, u"homepage"_s, u"favicon"_s };
    QList<int> col;
    for (const QString &w : wanted) {
        const int i = header.indexOf(w);
        if (i < 0) {
            *error = u"Spalte fehlt in der Quelldatei: "_s + w;
            return false;
        }
        col << i;
    }
    QSet<QString> keys;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty())
            continue;
        const QStringList f = line.split(u'\t');
        // A short line yields empty strings for the columns it lacks.
        auto field = [&](int k) { return col[k] < f.size() ? f[col[k]].trimmed() : QString(); };
        Row r;
        r.name = field(0);
        r.url = field(1);
        r.key = stationKey(r.url);
        // A second line with the same stream would claim the same number.
        if (r.name.isEmpty() || !isPlayableUrl(r.url) || keys.contains(r.key)) {
            ++*skipped;
            continue;
        }
        keys.insert(r.key);
        r.genre = mapGenres(field(2));
        r.land = mapCountry(field(3));
        r.ort = field(4);
        r.sprache = mapLanguage(field(5));
        r.bitrate = mapBitrate(field(6));
        r.link = field(7);
        r.bild = field(8);
        rows->append(r);
    }
    return true;
}

// Gives the stations the map does not know numbers after the highest one ever given.
bool extendMap(const QList<Row> &rows, QList<NumberedStation> *map, int *added, QString *error)
{
    QSet<QString> known;
    int highest = 0;
    for (const NumberedStation &s : *map) {
        known.insert(s.key);
        highest = std::max(highest, s.nr);
    }
    QList<NumberedStation> fresh;
    for (const Row &r : rows) {
        if (!known.contains(r.key))
            fresh.append({ highest + int(fresh.size()) + 1, r.key, r.name });
    }
    // Checked before appending, so on failure the map is unchanged.
    if (highest + fresh.size() > kLastCatalogueNumber) {
        *error = QString::number(fresh.size()) + u" neue Sender, aber nur "_s
                + QString::number(kLastCatalogueNumber - highest)
                + u" unbenutzte Sendernummern bis 8000 übrig: Quelldatei kürzen"_s;
        return false;
    }
    map->append(fresh);
    *added = int(fresh.size());
    return true;
}

// Station rows by number (index nr - 1); numbers of the map without a station stay
// empty and are listed in *gone.
bool numberRows(const QList<Row> &rows, const QList<NumberedStation> &map, QList<Row> *byNumber,
        QList<int> *gone, QString *error)
{
    QHash<QString, int> numberOf;
    for (const NumberedStation &s : map)
        numberOf.insert(s.key, s.nr);
    // Exactly kLastCatalogueNumber slots, indexed by nr - 1. Numbers come from readNumberMap or
    // extendMap, both of which keep them within that range.
    byNumber->fill(Row {}, kLastCatalogueNumber);
    QSet<QString> present;
    QStringList unknown;
    for (const Row &r : rows) {
        const auto it = numberOf.constFind(r.key);
        // Any source row without a number fails the build. When build has just extended an empty
        // map, every row has one.
        if (it == numberOf.constEnd()) {
            unknown << r.url;
            continue;
        }
        (*byNumber)[*it - 1] = r;
        present.insert(r.key);
    }
    if (!unknown.isEmpty()) {
        *error = QString::number(unknown.size())
                + u" Sender der Quelldatei haben keine Nummer (zuerst "_s + unknown.first()
                + u"). Die Nummernliste mit \"kestrune-mkcatalogue --update-numbers\" (Build-Ziel"
                  " station-numbers) ergänzen und mit einchecken."_s;
        return false;
    }
    // Stations that left are the map's numbers whose key no source row has; they are sorted
    // ascending.
    for (const NumberedStation &s : map) {
        if (!present.contains(s.key))
            gone->append(s.nr);
    }
    std::sort(gone->begin(), gone->end());
    return true;
}

QVariant orNull(const QString &s)
{
    // Empty strings are bound as SQL NULL.
    return s.isEmpty() ? QVariant() : QVariant(s);
}

bool writeDatabase(
        const QString &dbFile, const QList<Row> &byNumber, const Options &options, QString *error)
{
    // A named connection keeps this work off the default one. The inner block destroys the
    // database and query handles before removeDatabase, which Qt requires.
    const QString name = u"kestrune-converter"_s;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(dbFile);
        if (!db.open()) {
            *error = db.lastError().text();
        } else if (!DatabaseSchema::create(db, error) || !DatabaseSchema::createPlanTable(db, error)) {
            db.close();
        } else {
            // All inserts run in one transaction.
            db.transaction();
            QSqlQuery q(db);
            q.prepare(u"INSERT INTO liste (Nr, SenderName, SenderUrl, Genre, Bitrate, Land, Ort,"
                      " Sprache, beschreibung, standard, Counter, bewertung, zuletzt, Favorit,"
                      " Absenkung, SenderLink, SenderBild)"
                      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, 0, 0, NULL, 0, 50, ?, ?)"_s);
            ok = true;
            // A row is written for every number up to kLastOwnSlot. Numbers past the catalogue get
            // an empty row with standard 0, and empty catalogue numbers still get standard 1. The
            // loop stops at the first failed insert. Bind values must follow the placeholder
            // order; Counter, bewertung, Favorit and Absenkung take the literal values in the SQL.
            for (int nr = 1; ok && nr <= kLastOwnSlot; ++nr) {
                const Row r = nr <= byNumber.size() ? byNumber.at(nr - 1) : Row {};
                q.addBindValue(nr);
                q.addBindValue(orNull(r.name));
                q.addBindValue(orNull(r.url));
                q.addBindValue(orNull(r.genre));
                q.addBindValue(orNull(r.bitrate));
                q.addBindValue(orNull(r.land));
                q.addBindValue(orNull(r.ort));
                q.addBindValue(orNull(r.sprache));
                q.addBindValue(nr <= kLastCatalogueNumber ? 1 : 0);
                q.addBindValue(orNull(r.link));
                q.addBindValue(orNull(r.bild));
                ok = q.exec();
            }
            if (ok) {
                // A single settings row holds the revision and the date.
                q.prepare(
                        u"INSERT INTO einstellungen (M1name, M2name, M3name, M4name, M5name,"
                        " M6name, Revision, Datum, extra2) VALUES ('', '', '', '', '', '', ?, ?, NULL)"_s);
                q.addBindValue(options.revision);
                q.addBindValue(options.datum);
                ok = q.exec();
            }
            if (!ok)
                *error = q.lastError().text();
            q.finish();
            // Commit runs only when every insert succeeded; otherwise the connection closes with
            // nothing committed.
            ok = ok && db.commit();
            if (ok) {
                // VACUUM runs after the commit because SQLite cannot vacuum inside a transaction;
                // its result is not checked.
                QSqlQuery vacuum(db);
                vacuum.exec(u"VACUUM"_s);
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Header "revision²date²count²sha256" (ListUpdateCheck: older players read only the
// first two fields), a line per station number that the map has given (a station's
// fields, or nothing for a station that left: the row leaves the list), and an empty
// closing line, since readers never read the last line before the final line feed.
QByteArray listUpdateFile(
        const QList<Row> &byNumber, const QList<int> &gone, const Options &options)
{
    const QString sep = u"\u00B2"_s;
    // Numbers of stations that left have an empty Row, so their line carries the number followed
    // by nine empty fields.
    QList<int> numbers = gone;
    for (int nr = 1; nr <= byNumber.size(); ++nr) {
        if (!byNumber.at(nr - 1).key.isEmpty())
            numbers.append(nr);
    }
    std::sort(numbers.begin(), numbers.end());
    QString body;
    for (const int nr : numbers) {
        const Row &r = byNumber.at(nr - 1);
        const QStringList fields = { QString::number(nr), listUpdateText(r.name),
            listUpdateAddress(r.url), listUpdateText(r.genre), listUpdateText(r.land),
            listUpdateText(r.ort), listUpdateText(r.sprache), listUpdateText(r.bitrate),
            listUpdateAddress(r.link), listUpdateAddress(r.bild) };
        body += fields.join(sep) + u'\n';
    }
    body += u'\n';
    // Every field went through listUpdateText or listUpdateAddress, and build checked the revision
    // and date, so the Latin-1 conversion loses nothing. The count and digest from headerFields
    // are computed over exactly these bytes.
    const QByteArray bodyBytes = body.toLatin1();
    const QString header = options.revision + sep + options.datum
            + ListUpdateCheck::headerFields(int(numbers.size()), bodyBytes) + u'\n';
    return header.toLatin1() + bodyBytes;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        *error = u"cannot write "_s + path;
        return false;
    }
    return true;
}

} // namespace

bool build(const QString &tsvPath, const QString &outPath, const Options &options, Report *report,
        QString *error)
{
    QString localError;
    // Callers may pass a null error pointer; messages then go to a local string.
    if (!error)
        error = &localError;
    // Revision and date go verbatim into the header of the update file. Anything listUpdateText
    // would alter, such as controls or non-Latin-1 characters, is rejected, along with the
    // separator and line feeds.
    for (const QString &header : { options.revision, options.datum }) {
        if (header.contains(u'\u00B2') || header.contains(u'\n')
                || header != listUpdateText(header)) {
            *error = u"Revision und Datum: nur Latin-1 ohne \"²\" und Zeilenumbruch"_s;
            return false;
        }
    }
    QList<Row> rows;
    int skipped = 0;
    if (!readSource(tsvPath, &rows, &skipped, error))
        return false;
    QList<NumberedStation> map;
    // Without a number map, numbers are given from 1 upwards in source order, so they last only
    // for this build.
    if (options.numbersPath.isEmpty()) {
        int added = 0;
        if (!extendMap(rows, &map, &added, error))
            return false;
    } else if (!readNumberMap(options.numbersPath, &map, error)) {
        return false;
    }
    QList<Row> byNumber;
    QList<int> gone;
    if (!numberRows(rows, map, &byNumber, &gone, error))
        return false;

    // Built in a temporary folder and copied over the target in one step, so that a
    // failed build never leaves a half-written catalogue behind.
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    const QString dbFile = tmp.filePath(u"catalogue.ksl"_s);
    if (!writeDatabase(dbFile, byNumber, options, error))
        return false;
    QFile built(dbFile);
    if (!built.open(QIODevice::ReadOnly) || !writeFile(outPath, built.readAll(), error))
        return false;
    // The update file is written only when a path is given, and only after the catalogue was
    // copied.
    if (!options.listUpdatePath.isEmpty()
            && !writeFile(options.listUpdatePath, listUpdateFile(byNumber, gone, options), error))
        return false;
    if (report) {
        // stations counts the accepted rows; skipped counts the lines readSource dropped.
        report->stations = int(rows.size());
        report->skipped = skipped;
        report->gone = int(gone.size());
    }
    return true;
}

bool updateNumbers(
        const QString &tsvPath, const QString &numbersPath, NumbersReport *report, QString *error)
{
    QList<Row> rows;
    int skipped = 0;
    if (!readSource(tsvPath, &rows, &skipped, error))
        return false;
    QList<NumberedStation> map;
    // A missing map file starts from an empty map, but an existing file that fails to parse stops
    // here.
    if (QFile::exists(numbersPath) && !readNumberMap(numbersPath, &map, error))
        return false;
    const qsizetype before = map.size();
    int added = 0;
    if (!extendMap(rows, &map, &added, error))
        return false;
    if (!writeNumberMap(numbersPath, map, error))
        return false;
    if (report) {
        report->added = added;
        // The first appended entry carries the lowest new number.
        report->firstNew = added > 0 ? map.at(before).nr : 0;
        QSet<QString> present;
        for (const Row &r : rows)
            present.insert(r.key);
        report->gone = 0;
        // Counts the map's stations, old and new, whose key no source row has.
        for (const NumberedStation &s : map)
            report->gone += present.contains(s.key) ? 0 : 1;
    }
    return true;
}

} // namespace CatalogueConverter
