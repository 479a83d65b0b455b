/*
 * Tests of the catalogue converter: the rules that map a tab-separated station source to catalogue
 * fields, the build of a numbered station database, the number map that keeps station numbers
 * stable across source revisions, and the Latin-1 list-update file. applyListFile reads a
 * list-update file with the player's own parser and applies it with StationDatabase, so each test
 * checks the converter's output against what the player does with it. In the revision tests,
 * updateNumbers must extend the map before build accepts a source that has new stations. The
 * ShippedCatalogue tests check the database built into the program against the shipped list-update
 * file and the committed number map.
 */
#include "CatalogueConverter.h"
#include "DatabaseSchema.h"
#include "GenreVocabulary.h"
#include "StationDatabase.h"
#include "ListUpdateFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace C = CatalogueConverter;

namespace {

// Applies a station-list file to a database with the player's own reader and writer,
// and says what it did; a line that is skipped is a fault of the writer here.
struct AppliedList {
    // True only when the database update succeeded and no row was reported missing.
    bool ok = false;
    QString error;
    QString revision;
    QString datum;
    // Rows the parser produced, including lines that only empty a number.
    int stationLines = 0;
};

// The bytes are decoded as Latin-1, the list-update file's encoding. The StationDatabase object
// exists only for this call. Revision and date are filled in even when writing fails, but not when
// parsing fails.
AppliedList applyListFile(const QByteArray &bytes, const QString &dbPath)
{
    AppliedList a;
    const ListUpdateFile file = parseListUpdateFile(QString::fromLatin1(bytes));
    // Any skipped line counts as a failure, because the converter's output must read without loss.
    if (file.error != ListUpdateFile::Error::None || file.skipped > 0) {
        a.error = QStringLiteral("not read: error %1, %2 lines skipped")
                          .arg(int(file.error))
                          .arg(file.skipped);
        return a;
    }
    const StationDatabase::CatalogueUpdate u =
            StationDatabase(dbPath).applyCatalogueUpdate(file.rows, file.revision, file.datum);
    a.ok = u.ok && u.missing == 0;
    if (!a.ok)
        a.error = QStringLiteral("not written: %1 rows missing").arg(u.missing);
    a.revision = file.revision;
    a.datum = file.datum;
    a.stationLines = int(file.rows.size());
    return a;
}


// Country codes match in either case ("at" gives AUT), and unknown or empty codes give "?". A list
// of languages gives a single code. Genres are normalised, synonyms such as 80er and 80s collapse
// into one, and unknown tags are dropped, so the result may be empty. Bitrates are padded to three
// digits ("8" gives "008"); 0, anything from 1000 up and non-numbers give an empty field.
TEST(CatalogueConverter, MappingRules)
{
    const std::pair<const char *, const char *> countries[] = { { "DE", "GER" }, { "at", "AUT" },
        { "CH", "SUI" }, { "SI", "SLO" }, { "SK", "SVK" }, { "NL", "NED" }, { "DK", "DEN" },
        { "US", "?" }, { "", "?" }, { "XK", "?" } };
    for (const auto &[in, out] : countries)
        EXPECT_EQ(C::mapCountry(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    const std::pair<const char *, const char *> languages[] = { { "German", "ger" },
        { "Deutsch", "ger" }, { "English,German", "eng" }, { "Catalan,Spanish", "spa" },
        { "Slovak", "slo" }, { "Slovenian", "slv" }, { "Brazilian Portuguese", "?" }, { "", "?" },
        { "Irish", "gle" }, { "Macedonian", "mac" } };
    for (const auto &[in, out] : languages)
        EXPECT_EQ(C::mapLanguage(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    const std::pair<const char *, const char *> genres[] = { { "pop,rock", "Pop,Rock" },
        { "80er,80s,charts", "80s,Charts" }, // one genre once
        { "hip hop,r'n'b", "Hip-Hop,RnB" },
        { "talk,world,contemporary", "" }, // nothing plainly meant: dropped
        { "Hörspiel,kultur", "Hörspiel,Kultur" }, { "top 40,sports", "Top 40,Sport" } };
    for (const auto &[in, out] : genres)
        EXPECT_EQ(C::mapGenres(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    const std::pair<const char *, const char *> rates[] = { { "64", "064" }, { "128", "128" },
        { "8", "008" }, { "", "" }, { "0", "" }, { "1000", "" }, { "131072", "" }, { "abc", "" } };
    for (const auto &[in, out] : rates)
        EXPECT_EQ(C::mapBitrate(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    // The playlist suffix matches in any case and after a query string; rtsp is refused.
    EXPECT_TRUE(C::isPlayableUrl(QStringLiteral("http://x/stream.m3u")));
    EXPECT_TRUE(C::isPlayableUrl(QStringLiteral("https://x/live/index.M3U8?token=1")));
    EXPECT_FALSE(C::isPlayableUrl(QStringLiteral("rtsp://x/stream")));
}

// Of four source rows, the rtsp row and the nameless row are skipped. The two kept rows take
// numbers 1 and 2 in source order.
TEST(CatalogueConverter, BuildsNumberedCatalogueWithEmptySlots)
{
    QTemporaryDir dir;
    const QString tsv = dir.filePath(QStringLiteral("s.tsv"));
    QFile f(tsv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("name\turl\ttags\tcountrycode\tstate\tlanguage\tbitrate\thomepage\tfavicon\tsource_id\n"
            "Radio "
            "Eins\thttp://eins/stream\tpop\tDE\tBerlin\tGerman\t128\thttp://eins\thttp://eins/"
            "logo.png\tx\n"
            "RTSP\trtsp://cam/x\tpop\tDE\t\t\t\t\t\tx\n"
            "\thttp://noname\tpop\tDE\t\t\t\t\t\tx\n"
            "Ö Zwei\thttp://zwei\tjazz,oldies\tAT\t\t\t64\t\t\tx\n");
    f.close();
    const QString out = dir.filePath(QStringLiteral("listdefault.ksl"));
    C::Report report;
    QString error;
    ASSERT_TRUE(C::build(
            tsv, out, { QStringLiteral("r1"), QStringLiteral("01.02.2026") }, &report, &error))
            << error.toStdString();
    EXPECT_EQ(report.stations, 2);
    EXPECT_EQ(report.skipped, 2);
    EXPECT_EQ(DatabaseSchema::checkFile(out), DatabaseSchema::FileState::Ok);

    StationDatabase db(out);
    auto two = db.loadStation(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->SenderName, QStringLiteral("Ö Zwei"));
    EXPECT_EQ(two->Land, QStringLiteral("AUT"));
    // An empty language column maps to "?", like an unknown one.
    EXPECT_EQ(two->Sprache, QStringLiteral("?"));
    EXPECT_EQ(two->Genre, QStringLiteral("Jazz,Oldies"));
    EXPECT_EQ(two->Bitrate, QStringLiteral("64"));
    // Numbers without a station still get a row, with an empty address and standard set.
    auto empty = db.loadStation(8000);
    ASSERT_TRUE(empty) << "every catalogue number has a row";
    EXPECT_TRUE(empty->SenderUrl.isEmpty());
    EXPECT_TRUE(empty->standard);
    // 8001 to 8200 are own-station slots, not standard, and 8201 does not exist.
    auto own = db.loadStation(8200);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->standard);
    EXPECT_FALSE(db.loadStation(8201).has_value());
    EXPECT_EQ(db.firstFreeOwnSlot().nr, std::optional<qint16>(8001));
    // Only rows with a station appear in the full list; empty catalogue slots do not.
    EXPECT_EQ(db.fullList().rows.size(), 2);
    auto settings = db.readSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->Revision, QStringLiteral("r1"));
    EXPECT_EQ(settings->Datum, QStringLiteral("01.02.2026"));
    EXPECT_TRUE(settings->extra2.isEmpty());
    for (bool a : settings->assigned)
        EXPECT_FALSE(a);
}

// The source lacks the url column, so build fails with a message and leaves no output file behind.
TEST(CatalogueConverter, MissingColumnIsRefused)
{
    QTemporaryDir dir;
    const QString tsv = dir.filePath(QStringLiteral("s.tsv"));
    QFile f(tsv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("name\ttags\nRadio\tpop\n");
    f.close();
    QString error;
    const QString out = dir.filePath(QStringLiteral("out.ksl"));
    EXPECT_FALSE(C::build(tsv, out, { QStringLiteral("1"), QStringLiteral("x") }, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(out));
}

TEST(CatalogueConverter, StationKeyIgnoresCaseOfSchemeAndHostAndTrailingSlash)
{
    const std::pair<const char *, const char *> keys[] = {
        { "HTTP://Radio.Example.DE/Live/", "http://radio.example.de/Live" },
        { " https://x.example/a?Q=1 ", "https://x.example/a?Q=1" },
        { "http://Host.example", "http://host.example" },
        { "http://host.example:8000/Stream.MP3", "http://host.example:8000/Stream.MP3" },
        { "http://h.example?X=Y/", "http://h.example?X=Y" },
    };
    for (const auto &[in, out] : keys)
        EXPECT_EQ(C::stationKey(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Names keep Latin-1 letters, drop accents that Latin-1 lacks (Č becomes C while ý stays), turn
// typographic dashes and quotes into ASCII, and turn "²" into "2" because it is the field
// separator. Tabs and line breaks become spaces. Any other character becomes one "?", an emoji
// included.
TEST(CatalogueConverter, ListUpdateFieldsStayWithinLatin1)
{
    const std::pair<const char *, const char *> texts[] = { { "Radio Österreich",
                                                                    "Radio Österreich" },
        { "DWG Radio Český", "DWG Radio Ceský" }, { "FluxFM – Hot R’n’B", "FluxFM - Hot R'n'B" },
        { "Иваново FM", "??????? FM" }, { "Radio 1²", "Radio 12" }, { "a\tb\nc\rd", "a b c d" },
        { "Radio 🎵", "Radio ?" }, { "Radio Słubfurt", "Radio S?ubfurt" }, { "", "" } };
    for (const auto &[in, out] : texts)
        EXPECT_EQ(C::listUpdateText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    // Addresses keep Latin-1 characters as they are. Other characters, "²" and spaces are
    // percent-encoded from their UTF-8 bytes, so Ł becomes %C5%81.
    const std::pair<const char *, const char *> addresses[] = {
        { "http://x.example/a?b=1&c=2", "http://x.example/a?b=1&c=2" },
        { "http://x.example/Müller", "http://x.example/Müller" },
        { "http://x.example/Łódź", "http://x.example/%C5%81ód%C5%BA" },
        { "http://x.example/²", "http://x.example/%C2%B2" },
        { "http://x.example/a b", "http://x.example/a%20b" }
    };
    for (const auto &[in, out] : addresses)
        EXPECT_EQ(C::listUpdateAddress(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

namespace {

// The ten source columns that build and updateNumbers read.
const char kHeader[] =
        "name\turl\ttags\tcountrycode\tstate\tlanguage\tbitrate\thomepage\tfavicon\tsource_id\n";

// A failed ASSERT here ends only this helper, not the calling test.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A file that cannot be opened yields empty bytes, so the caller's comparison fails instead of
// crashing.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A user's copy of the catalogue with a favourite, a rating, a play count and a
// channel volume on the stations with these numbers.
void markAsUsersOwn(const QString &dbPath, const QList<int> &numbers)
{
    // The connection has its own name so it can be removed afterwards. The inner scope ends the
    // query and database handles before removeDatabase, which Qt expects.
    const QString name = QStringLiteral("mark-user-data");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const int nr : numbers) {
            q.prepare(QStringLiteral("UPDATE liste SET Favorit = 1, bewertung = 4, Counter = 9,"
                                     " Absenkung = 30 WHERE nr = ?"));
            q.addBindValue(nr);
            ASSERT_TRUE(q.exec());
        }
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// The list-update file as the player reads it: Latin-1, "²" between fields, line
// feeds, the header with revision and date, ten fields per station line, and a closing
// line that readers skip.
TEST(CatalogueConverter, WritesListUpdateFileInTheListFormat)
{
    // The Options here hold revision, date, an empty number-map path and the list-update path.
    QTemporaryDir dir;
    const QString tsv = dir.filePath(QStringLiteral("s.tsv"));
    writeText(tsv,
            QByteArray(kHeader)
                    + "Radio Öko\thttp://oeko.example/live\tpop,jazz\tDE\tKöln\tGerman\t128\t"
                      "http://oeko.example\thttp://oeko.example/logo.png\tx\n"
                      "Иваново FM\thttp://ivanovo.example/\tnews\tRU\t\t\t\t\t\tx\n");
    const QString out = dir.filePath(QStringLiteral("l.ksl"));
    const QString lu = dir.filePath(QStringLiteral("listupdate.txt"));
    QString error;
    ASSERT_TRUE(C::build(tsv, out,
            { QStringLiteral("20270101"), QStringLiteral("01.01.2027"), QString(), lu }, nullptr,
            &error))
            << error.toStdString();
    const QByteArray bytes = readBytes(lu);
    const QByteArray body("1\xB2Radio "
                          "\xD6ko\xB2http://oeko.example/live\xB2Pop,Jazz\xB2GER\xB2K\xF6ln\xB2"
                          "ger\xB2"
                          "128\xB2http://oeko.example\xB2http://oeko.example/logo.png\n"
                          "2\xB2??????? FM\xB2http://ivanovo.example/\xB2News\xB2?\xB2\xB2?\xB2\xB2\xB2\n"
                          "\n");
    // The header's check: the number of station lines and the SHA-256 of what follows.
    EXPECT_EQ(bytes,
            QByteArray("20270101\xB2"
                       "01.01.2027\xB2"
                       "2\xB2")
                    + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n'
                    + body);
    // Line ends are bare line feeds, never CR LF.
    EXPECT_FALSE(bytes.contains('\r'));
}

// Two revisions of a source: stations keep their numbers whatever their place in the
// file, a new station takes an unused number, a station that left is emptied, and a
// user's favourites stay with their stations after the update is applied.
TEST(CatalogueConverter, FavouritesStayWithTheirStationsAcrossRevisions)
{
    QTemporaryDir dir;
    const QString map = dir.filePath(QStringLiteral("station-numbers.tsv"));
    const QString tsv = dir.filePath(QStringLiteral("stations.tsv"));
    QString error;

    writeText(tsv,
            QByteArray(kHeader)
                    + "Alpha\thttp://alpha.example/s\tpop\tDE\t\t\t\t\t\tx\n"
                      "Beta\thttp://beta.example/s\trock\tAT\t\t\t\t\t\tx\n"
                      "Gamma\thttp://gamma.example/s\tjazz\tCH\t\t\t\t\t\tx\n");
    C::NumbersReport numbers;
    // The empty map gets numbers 1 to 3 in source order and is written to the map file.
    ASSERT_TRUE(C::updateNumbers(tsv, map, &numbers, &error)) << error.toStdString();
    EXPECT_EQ(numbers.added, 3);
    const QString shipped = dir.filePath(QStringLiteral("listdefault.ksl"));
    ASSERT_TRUE(C::build(tsv, shipped, { QStringLiteral("1"), QStringLiteral("01.01.2026"), map },
            nullptr, &error))
            << error.toStdString();

    // The user's list: Beta (2) and Gamma (3) are favourites.
    const QString user = dir.filePath(QStringLiteral("list.ksl"));
    ASSERT_TRUE(QFile::copy(shipped, user));
    markAsUsersOwn(user, { 2, 3 });

    // Revision 2: Alpha left, Delta is new and comes first, Beta moved to the end and
    // its address changed in case only, Gamma was renamed.
    writeText(tsv,
            QByteArray(kHeader)
                    + "Delta\thttp://delta.example/s\tnews\tDE\t\t\t\t\t\tx\n"
                      "Gamma Jazz\thttp://gamma.example/s\tjazz\tCH\t\t\t\t\t\tx\n"
                      "Beta\tHTTP://BETA.example/s/\trock\tAT\t\t\t\t\t\tx\n");
    const C::Options second { QStringLiteral("2"), QStringLiteral("01.02.2026"), map,
        dir.filePath(QStringLiteral("listupdate.txt")) };
    // Build reads numbers only from the map and refuses a station whose key is not in it. The
    // error names that key.
    EXPECT_FALSE(C::build(tsv, dir.filePath(QStringLiteral("x.ksl")), second, nullptr, &error))
            << "a station without a number is refused until the map is extended";
    EXPECT_TRUE(error.contains(QStringLiteral("http://delta.example/s"))) << error.toStdString();
    // Delta gets 4, the first number after the highest one used, and Alpha is counted as gone.
    // Beta's address differs only in case and trailing slash, so its key is unchanged and it keeps
    // 2. Gamma is keyed by address, so its new name keeps 3.
    ASSERT_TRUE(C::updateNumbers(tsv, map, &numbers, &error)) << error.toStdString();
    EXPECT_EQ(numbers.added, 1);
    EXPECT_EQ(numbers.firstNew, 4);
    EXPECT_EQ(numbers.gone, 1);
    C::Report report;
    // Rebuilds the shipped list in place and writes the list-update file for revision 2.
    ASSERT_TRUE(C::build(tsv, shipped, second, &report, &error)) << error.toStdString();
    EXPECT_EQ(report.gone, 1);

    const AppliedList applied = applyListFile(readBytes(second.listUpdatePath), user);
    ASSERT_TRUE(applied.ok) << applied.error.toStdString();
    EXPECT_EQ(applied.revision, QStringLiteral("2"));
    // Four lines: Beta, Gamma, Delta, and one that empties Alpha's number 1.
    EXPECT_EQ(applied.stationLines, 4) << "three stations and the emptied number";

    // The updated user list and the new shipped list agree on every number.
    for (const QString &path : { user, shipped }) {
        StationDatabase db(path);
        const auto expectStation = [&](qint16 nr, const char *name, const char *url) {
            const auto s = db.loadStation(nr);
            ASSERT_TRUE(s) << nr;
            EXPECT_EQ(s->SenderName, QString::fromUtf8(name)) << nr;
            EXPECT_EQ(s->SenderUrl, QString::fromUtf8(url)) << nr;
        };
        expectStation(1, "", "");
        // The stored address keeps the source's spelling; only the key is normalised.
        expectStation(2, "Beta", "HTTP://BETA.example/s/");
        expectStation(3, "Gamma Jazz", "http://gamma.example/s");
        expectStation(4, "Delta", "http://delta.example/s");
        EXPECT_EQ(db.fullList().rows.size(), 3) << "the emptied row leaves the list";
    }
    StationDatabase db(user);
    const auto favourites = db.filterList(StationDatabase::Filter::Favoriten);
    ASSERT_EQ(favourites.rows.size(), 2);
    QStringList names;
    for (const StationListRow &row : favourites.rows)
        names << row.sendername;
    EXPECT_EQ(names, QStringList({ QStringLiteral("Beta"), QStringLiteral("Gamma Jazz") }));
    // Rating, play count and channel volume survive the update, because they belong to the number
    // and the number did not move.
    for (const qint16 nr : { 2, 3 }) {
        const auto s = db.loadStation(nr);
        EXPECT_EQ(s->bewertung, 4);
        EXPECT_EQ(s->Counter, 9);
        EXPECT_FLOAT_EQ(s->Absenkung, 30);
    }

    // Revision 3: Alpha comes back under its old address; Epsilon is new. A number once
    // given is never given to another station.
    writeText(tsv,
            QByteArray(kHeader)
                    + "Epsilon\thttp://epsilon.example/s\tpop\tDE\t\t\t\t\t\tx\n"
                      "Alpha\thttp://alpha.example/s\tpop\tDE\t\t\t\t\t\tx\n");
    // Alpha's key is still in the map, so it gets 1 again. Epsilon gets 5, after the highest
    // number, not a freed one. Beta, Gamma and Delta are absent from this source yet keep their
    // entries.
    ASSERT_TRUE(C::updateNumbers(tsv, map, &numbers, &error)) << error.toStdString();
    EXPECT_EQ(numbers.firstNew, 5);
    QList<C::NumberedStation> entries;
    ASSERT_TRUE(C::readNumberMap(map, &entries, &error)) << error.toStdString();
    QStringList lines;
    for (const C::NumberedStation &e : entries)
        lines << QString::number(e.nr) + u' ' + e.key;
    // The map lists entries by number with normalised keys, Beta's among them.
    EXPECT_EQ(lines,
            QStringList({ QStringLiteral("1 http://alpha.example/s"),
                    QStringLiteral("2 http://beta.example/s"),
                    QStringLiteral("3 http://gamma.example/s"),
                    QStringLiteral("4 http://delta.example/s"),
                    QStringLiteral("5 http://epsilon.example/s") }));
}

TEST(CatalogueConverter, NumberMapRefusesWhatWouldMoveStations)
{
    QTemporaryDir dir;
    const QString tsv = dir.filePath(QStringLiteral("s.tsv"));
    writeText(tsv,
            QByteArray(kHeader)
                    + "A\thttp://a.example/\tpop\tDE\t\t\t\t\t\tx\n"
                      "B\thttp://b.example/\tpop\tDE\t\t\t\t\t\tx\n"
                      "B again\thttp://B.example\tpop\tDE\t\t\t\t\t\tx\n");
    const QString map = dir.filePath(QStringLiteral("map.tsv"));
    QString error;

    // Only 8000 is left for two stations: nothing is written.
    const QByteArray full = "nr\turl\tname\n7999\thttp://old.example\tOld\n";
    writeText(map, full);
    EXPECT_FALSE(C::updateNumbers(tsv, map, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    // A refused update leaves the map file unchanged, byte for byte.
    EXPECT_EQ(readBytes(map), full);

    // The duplicate stream is left out, so two numbers suffice.
    writeText(map, "nr\turl\tname\n7998\thttp://old.example\tOld\n");
    C::NumbersReport report;
    ASSERT_TRUE(C::updateNumbers(tsv, map, &report, &error)) << error.toStdString();
    EXPECT_EQ(report.added, 2);
    EXPECT_EQ(report.firstNew, 7999);

    // Each map is refused by readNumberMap with a message: a repeated number, a repeated key, a
    // number above the catalogue range, a number that is not a number, and a wrong header.
    const QByteArray broken[] = { "nr\turl\tname\n1\thttp://a\tA\n1\thttp://b\tB\n",
        "nr\turl\tname\n1\thttp://a\tA\n2\thttp://a\tB\n", "nr\turl\tname\n8001\thttp://a\tA\n",
        "nr\turl\tname\nx\thttp://a\tA\n", "number\taddress\n1\thttp://a\n" };
    for (const QByteArray &text : broken) {
        writeText(map, text);
        QList<C::NumberedStation> entries;
        error.clear();
        EXPECT_FALSE(C::readNumberMap(map, &entries, &error)) << text.constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

// The catalogue the program ships, as the build made it.
TEST(ShippedCatalogue, IsACompleteStationDatabase)
{
    // KESTRUNE_DEFAULT_DB is the path of the built catalogue, given when the tests are compiled.
    const QString path = QStringLiteral(KESTRUNE_DEFAULT_DB);
    ASSERT_EQ(DatabaseSchema::checkFile(path), DatabaseSchema::FileState::Ok);
    StationDatabase db(path);
    const auto list = db.fullList();
    ASSERT_TRUE(list.ok);
    EXPECT_GT(list.rows.size(), 7000);
    EXPECT_LE(list.rows.size(), 8000);
    const QStringList codes = { QStringLiteral("GER"), QStringLiteral("AUT"), QStringLiteral("SUI"),
        QStringLiteral("GBR"), QStringLiteral("ITA"), QStringLiteral("FRA"), QStringLiteral("ESP"),
        QStringLiteral("BEL"), QStringLiteral("BUL"), QStringLiteral("DEN"), QStringLiteral("IRL"),
        QStringLiteral("MKD"), QStringLiteral("NED"), QStringLiteral("SVK"), QStringLiteral("SLO"),
        QStringLiteral("LUX"), QStringLiteral("?") };
    const QStringList &vocabulary = GenreVocabulary::names();
    for (const StationListRow &row : list.rows) {
        // Every row must stay within the rules that the mapping test checks: a three-digit or
        // empty bitrate, a known country code and genres from the vocabulary.
        ASSERT_TRUE(row.bitrate().isEmpty() || row.bitrate().size() == 3) << row.nr;
        ASSERT_TRUE(codes.contains(row.land())) << row.nr;
        for (const QString &g : row.genre().split(QLatin1Char(','), Qt::SkipEmptyParts))
            ASSERT_TRUE(vocabulary.contains(g)) << row.nr;
        ASSERT_GE(row.nr, 1);
        ASSERT_LE(row.nr, 8000);
    }
    EXPECT_EQ(db.firstFreeOwnSlot().nr, std::optional<qint16>(8001));
    // The shipped catalogue has no own stations, so the first free own slot is 8001.
    EXPECT_EQ(db.filterList(StationDatabase::Filter::EigeneSender).rows.size(), 0);
    auto last = db.loadStation(8200);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->standard);
    auto settings = db.readSettings();
    ASSERT_TRUE(settings);
    EXPECT_NE(settings->Revision, QStringLiteral("0"))
            << "a shipped catalogue is an applied revision";
    EXPECT_FALSE(settings->Datum.isEmpty());
}

// The shipped list-update file carries the shipped catalogue: applied to the shipped
// database it changes nothing but what Latin-1 cannot carry, and its numbers follow
// the committed number map.
TEST(ShippedCatalogue, ListUpdateFileCarriesTheShippedCatalogue)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("list.ksl"));
    // The update is applied to a copy, so the shipped database is never changed.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_DEFAULT_DB), copy));
    // The list-update file lies in server-root beside the shipped database.
    const QString listUpdate = QFileInfo(QStringLiteral(KESTRUNE_DEFAULT_DB)).absolutePath()
            + QStringLiteral("/server-root/listupdate.txt");
    const AppliedList applied = applyListFile(readBytes(listUpdate), copy);
    ASSERT_TRUE(applied.ok) << applied.error.toStdString();
    StationDatabase shipped(QStringLiteral(KESTRUNE_DEFAULT_DB));
    StationDatabase updated(copy);
    EXPECT_EQ(applied.revision, shipped.readSettings()->Revision);
    EXPECT_EQ(applied.datum, shipped.readSettings()->Datum);
    QList<C::NumberedStation> map;
    QString error;
    // The committed number map is found in the source tree relative to this test file.
    ASSERT_TRUE(C::readNumberMap(QFileInfo(QStringLiteral(__FILE__)).absolutePath()
                    + QStringLiteral("/../../data/station-numbers.tsv"),
            &map, &error))
            << error.toStdString();
    QHash<int, QString> keyOf;
    for (const C::NumberedStation &e : map)
        keyOf.insert(e.nr, e.key);
    int stations = 0;
    // Each number must agree in both databases. Free text and addresses are compared after the
    // Latin-1 conversion, since the update file can carry nothing else, and codes are compared as
    // they are. Each number with a station must carry the key that the map gives it.
    for (qint16 nr = 1; nr <= C::kLastCatalogueNumber; ++nr) {
        const auto a = shipped.loadStation(nr);
        const auto b = updated.loadStation(nr);
        ASSERT_TRUE(a && b) << nr;
        if (!a->SenderUrl.isEmpty()) {
            ++stations;
            ASSERT_EQ(keyOf.value(nr), C::stationKey(a->SenderUrl)) << nr;
        }
        ASSERT_EQ(C::listUpdateText(a->SenderName), b->SenderName) << nr;
        ASSERT_EQ(C::listUpdateAddress(a->SenderUrl), b->SenderUrl) << nr;
        ASSERT_EQ(a->Genre, b->Genre) << nr;
        ASSERT_EQ(a->Land, b->Land) << nr;
        ASSERT_EQ(C::listUpdateText(a->Ort), b->Ort) << nr;
        ASSERT_EQ(a->Sprache, b->Sprache) << nr;
        ASSERT_EQ(a->Bitrate, b->Bitrate) << nr;
        ASSERT_EQ(C::listUpdateAddress(a->SenderLink), b->SenderLink) << nr;
        ASSERT_EQ(C::listUpdateAddress(a->SenderBild), b->SenderBild) << nr;
    }
    // Every line in the shipped file is a station; there are no lines that only empty a number.
    EXPECT_EQ(applied.stationLines, stations);
}

} // namespace
