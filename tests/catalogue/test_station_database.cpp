#include "DbConnection.h"
#include "FixtureDb.h"
#include "StationDatabase.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using F = StationDatabase::Filter;
using S = StationDatabase::SortField;

namespace {

// A default QVariant marks a NULL column in the fixture rows, as opposed to an empty QString; the
// tests on 8002's URL and on station 3's description rely on that difference.
const QVariant kNull;

// A small catalogue whose names only sort right in German dictionary order, with
// empty slots, an unnamed station, own stations and texts full of SQL characters.
QList<FixtureStation> fixtureStations()
{
    // Going by the checks below, each row reads: number, name, URL, genre, bitrate padded to three
    // digits, country, town, description, the flag loadStation reports as standard, play count,
    // rating, last-played time and favourite. Rows 1 to 7 are catalogue stations; rows 8001 to
    // 8004 are own stations with the standard flag false.
    return {
        { 1, QStringLiteral("Äther FM"), QStringLiteral("http://a/1"), QStringLiteral("Rock,Pop"),
                QStringLiteral("128"), QStringLiteral("GER"), QStringLiteral("München"),
                QStringLiteral("Das Beste"), true, 5, 3, QStringLiteral("2026.01.02 10:00:00"),
                true },
        { 2, QStringLiteral("apfel radio"), QStringLiteral("http://a/2"), QStringLiteral("Jazz"),
                QStringLiteral("096"), QStringLiteral("AUT"), QStringLiteral("Wien"), kNull, true,
                9, 5, QStringLiteral("2025.12.31 23:59:59"), false },
        { 3, QStringLiteral("Zebra"), QStringLiteral("http://a/3"), QStringLiteral("Punk Rock"),
                QStringLiteral("192"), QStringLiteral("SUI"), QString(), kNull, true, 1, 1,
                QStringLiteral(""), true },
        { 4, QStringLiteral("Öl 1"), QStringLiteral("http://a/4"), QStringLiteral("News"),
                QStringLiteral("160"), QStringLiteral("?"), QString(),
                QStringLiteral("O'Brien's 100% _best_ *stars*"), true, 0, 0, kNull, false },
        { 5, QStringLiteral("Ohne URL"), kNull, QStringLiteral("Rock"), QStringLiteral("320"),
                QStringLiteral("GER"), QString(), kNull, true, 0, 0, kNull, true },
        { 6, QStringLiteral(""), QStringLiteral("http://a/6"), QStringLiteral("Rock"),
                QStringLiteral("256"), QStringLiteral("GER"), QString(), kNull, true, 0, 0, kNull,
                true },
        { 7, QStringLiteral("Ärger"), QStringLiteral("http://a/7"), QStringLiteral("Schlager"),
                QString(), QStringLiteral("GER"), QString(), kNull, true, 2, 4,
                QStringLiteral("2026.01.02 09:00:00"), false },
        { 8001, QStringLiteral("Mein Sender"), QStringLiteral("http://own/1"),
                QStringLiteral("Pop"), QStringLiteral("064"), QStringLiteral("GER"), QString(),
                kNull, false, 0, 2, kNull, false },
        { 8002, kNull, kNull, QString(), QString(), QString(), QString(), kNull, false },
        { 8003, kNull, QStringLiteral(""), QString(), QString(), QString(), QString(), kNull,
                false },
        { 8004, QStringLiteral("Klassik Eigen"), QStringLiteral("http://own/4"),
                QStringLiteral("Klassik"), QStringLiteral("128"), QStringLiteral("AUT"), QString(),
                kNull, false, 0, 0, kNull, false },
    };
}

class StationDatabaseTest : public ::testing::Test {
protected:
    // Each test gets its own folder and file, so one test's writes never reach the next; the
    // notepad lines "a" and "b" are what SettingsRowAndNotepad reads first.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("list.ksl"));
        ASSERT_TRUE(writeFixtureDb(
                path, fixtureStations(), { QStringLiteral("a"), QStringLiteral("b") }));
    }

    // Reduces a result to its station numbers in row order, which is all the list tests compare.
    static QList<int> numbers(const StationDatabase::ListResult &r)
    {
        QList<int> n;
        for (const StationListRow &row : r.rows)
            n << row.nr;
        return n;
    }

    QTemporaryDir dir;
    QString path;
};

// One list query: a label for failure output, the call to run on the open database, and the
// station numbers expected in that order.
struct ListCase {
    const char *what;
    std::function<StationDatabase::ListResult(StationDatabase &)> run;
    QList<int> expected;
};

TEST_F(StationDatabaseTest, EveryListStatementReturnsItsRowsInOrder)
{
    // The full list leaves out 5 (no URL), 8002 and 8003 (NULL and empty URL) and 6 (empty name);
    // the filters keep 6 and put it first. The bitrate filters take 128 for > 127 but drop 096,
    // 064 and station 7's empty bitrate. Station 5's 320 is dropped for its missing URL. Own slots
    // without a URL never appear, which is why Eigene Sender gives only 8004 and 8001.
    const QList<ListCase> cases = {
        // Dictionary order: umlauts beside their base letters, case ignored.
        { "full list", [](auto &db) { return db.fullList(); }, { 2, 7, 1, 8004, 8001, 4, 3 } },
        // The filters list unnamed stations too, but never a row without URL.
        { "Favoriten", [](auto &db) { return db.filterList(F::Favoriten); }, { 6, 1, 3 } },
        { "Bitrate > 127", [](auto &db) { return db.filterList(F::Bitrate127); },
                { 6, 1, 8004, 4, 3 } },
        { "Bitrate > 159", [](auto &db) { return db.filterList(F::Bitrate159); }, { 6, 4, 3 } },
        { "Bitrate > 191", [](auto &db) { return db.filterList(F::Bitrate191); }, { 6, 3 } },
        { "Eigene Sender", [](auto &db) { return db.filterList(F::EigeneSender); },
                { 8004, 8001 } },
        { "genre Rock (substring)", [](auto &db) { return db.genreList(QStringLiteral("Rock")); },
                { 6, 1, 3 } },
        { "genre in lower case", [](auto &db) { return db.genreList(QStringLiteral("klassik")); },
                { 8004 } },
        { "genre without match", [](auto &db) { return db.genreList(QStringLiteral("Tango")); },
                {} },
        { "country GER", [](auto &db) { return db.countryList(QStringLiteral("GER")); },
                { 6, 7, 1, 8001 } },
        { "country AUT", [](auto &db) { return db.countryList(QStringLiteral("AUT")); },
                { 2, 8004 } },
        { "sort Sendername", [](auto &db) { return db.sortedList(S::Sendername); },
                { 2, 7, 1, 8004, 8001, 4, 3 } },
        { "sort Bewertung", [](auto &db) { return db.sortedList(S::Bewertung); },
                { 2, 7, 1, 8001, 3, 8004, 4 } },
        { "sort Abspielhäufigkeit", [](auto &db) { return db.sortedList(S::Counter); },
                { 2, 1, 7, 3, 8004, 8001, 4 } },
        // Newest first; never played (empty or missing) last.
        { "sort Abspieldatum", [](auto &db) { return db.sortedList(S::Zuletzt); },
                { 1, 7, 2, 3, 8004, 8001, 4 } },
    };
    StationDatabase db(path);
    for (const ListCase &c : cases) {
        const auto result = c.run(db);
        EXPECT_TRUE(result.ok) << c.what;
        // Ties break by name: rating runs 5, 4, 3, 2, 1, then 8004 and 4 both at 0. The play count
        // ends with Klassik Eigen, Mein Sender and Öl 1, all at 0. By date, station 3's empty date
        // comes before the NULL dates of 8004, 8001 and 4.
        EXPECT_EQ(numbers(result), c.expected) << c.what;
    }
}

TEST_F(StationDatabaseTest, SearchMatchesNameGenreTownAndDescriptionLiterally)
{
    // Search folds case, umlauts included, and matches the text literally anywhere in name, genre,
    // town or description. "a%" would match names such as "apfel radio" if % were a wildcard.
    // "rock" gives the same order as the genre filter, with the unnamed station first.
    const QList<std::pair<const char *, QList<int>>> cases = {
        { "öl", { 4 } }, // lower-case umlaut finds "Öl 1"
        { "ÄTHER", { 1 } }, // upper-case umlaut finds "Äther FM"
        { "MÜNCHEN", { 1 } }, // town
        { "jazz", { 2 } }, // genre
        { "o'brien", { 4 } }, // description, with an apostrophe
        { "100%", { 4 } }, // "%" is no wildcard
        { "_best_", { 4 } }, // "_" is no wildcard
        { "*stars*", { 4 } }, // "*" is no wildcard
        { "a%", {} },
        { "x_y", {} },
        { "ohne", {} }, // the only match has no URL
        { "rock", { 6, 1, 3 } },
        { "'; DROP TABLE liste; --", {} },
    };
    StationDatabase db(path);
    for (const auto &[text, expected] : cases) {
        const auto result = db.searchList(QString::fromUtf8(text));
        EXPECT_TRUE(result.ok) << text;
        EXPECT_EQ(numbers(result), expected) << text;
    }
    EXPECT_EQ(db.fullList().rows.size(), 7) << "the table survived the search";
}

TEST_F(StationDatabaseTest, ListRowsCarryTheListColumns)
{
    StationDatabase db(path);
    // Favoriten returns 6, 1, 3, so index 1 is Äther FM and index 2 is Zebra, whose description is
    // NULL in the fixture.
    const auto result = db.filterList(F::Favoriten);
    ASSERT_EQ(result.rows.size(), 3);
    const StationListRow &row = result.rows.at(1);
    EXPECT_EQ(row.senderurl, QStringLiteral("http://a/1"));
    EXPECT_EQ(row.sendername, QStringLiteral("Äther FM"));
    EXPECT_EQ(row.bitrate(), QStringLiteral("128"));
    EXPECT_EQ(row.land(), QStringLiteral("GER"));
    EXPECT_EQ(row.genre(), QStringLiteral("Rock,Pop"));
    EXPECT_TRUE(row.favorit);
    EXPECT_EQ(row.beschreibung, QStringLiteral("Das Beste"));
    EXPECT_EQ(row.bewertung, 3);
    EXPECT_EQ(result.rows.at(2).beschreibung, QString()) << "Null description reads as empty";
}

TEST_F(StationDatabaseTest, LoadStationReadsTheRecord)
{
    StationDatabase db(path);
    // Station 2 is a catalogue station and not a favourite; Absenkung and SenderLink are not in
    // fixtureStations(), so their values come from writeFixtureDb.
    const auto s = db.loadStation(2);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->Nr, 2);
    EXPECT_EQ(s->SenderName, QStringLiteral("apfel radio"));
    EXPECT_EQ(s->Bitrate, QStringLiteral("96")) << "shown without the leading 0";
    EXPECT_EQ(s->Counter, 9);
    EXPECT_EQ(s->bewertung, 5);
    EXPECT_FALSE(s->Favorit);
    EXPECT_TRUE(s->standard);
    EXPECT_FLOAT_EQ(s->Absenkung, 50.0f);
    EXPECT_EQ(s->SenderLink, QStringLiteral("https://example.org/"));
    // A number with no row gives an empty optional rather than a default station.
    EXPECT_FALSE(db.loadStation(999).has_value());
}

TEST_F(StationDatabaseTest, UpdateStationWritesAllOrNothing)
{
    StationDatabase db(path);
    using Fd = StationDatabase::Field;
    // Fields of different kinds go in one call, and each is read back through loadStation;
    // Absenkung goes in as the int 30 and comes back as the float 30.
    ASSERT_TRUE(db.updateStation(2,
            { { Fd::Favorit, true }, { Fd::Counter, 10 },
                    { Fd::zuletzt, QStringLiteral("2026.02.01 12:00:00") },
                    { Fd::Absenkung, 30 } }));
    auto s = db.loadStation(2);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Favorit);
    EXPECT_EQ(s->Counter, 10);
    EXPECT_EQ(s->zuletzt, QStringLiteral("2026.02.01 12:00:00"));
    EXPECT_FLOAT_EQ(s->Absenkung, 30.0f);

    // A name with an apostrophe is data, not SQL.
    ASSERT_TRUE(db.updateStation(2, { { Fd::SenderName, QStringLiteral("Rock'n'Roll Radio") } }));
    EXPECT_EQ(db.loadStation(2)->SenderName, QStringLiteral("Rock'n'Roll Radio"));

    // A row that does not exist is a failure, and changes nothing.
    const QByteArray before = fileBytes(path);
    // 999 has no row: the call must report false, and the file's bytes must equal those taken
    // before it, so nothing at all was written.
    EXPECT_FALSE(db.updateStation(999, { { Fd::Favorit, true } }));
    EXPECT_EQ(fileBytes(path), before);
}

TEST_F(StationDatabaseTest, FreeOwnSlotIsTheLowestWithoutUrl)
{
    StationDatabase db(path);
    using Fd = StationDatabase::Field;
    // Own slots are 8001 to 8004, and 8001 and 8004 have URLs, so the lowest free slot is 8002
    // (NULL URL), then 8003 (empty URL).
    auto slot = db.firstFreeOwnSlot();
    ASSERT_TRUE(slot.ok);
    EXPECT_EQ(slot.nr, std::optional<qint16>(8002)) << "Null URL is free";
    ASSERT_TRUE(db.updateStation(8002, { { Fd::SenderUrl, QStringLiteral("http://own/2") } }));
    EXPECT_EQ(db.firstFreeOwnSlot().nr, std::optional<qint16>(8003)) << "empty URL is free";
    ASSERT_TRUE(db.updateStation(8003, { { Fd::SenderUrl, QStringLiteral("http://own/3") } }));
    // With all four own slots holding a URL, the query still succeeds with ok true but gives no
    // number: no free slot is not an error.
    slot = db.firstFreeOwnSlot();
    EXPECT_TRUE(slot.ok);
    EXPECT_FALSE(slot.nr.has_value()) << "every slot taken";
    // Deleting an own station empties its URL: its slot is the next one used.
    ASSERT_TRUE(db.updateStation(8001, { { Fd::SenderUrl, QString() } }));
    EXPECT_EQ(db.firstFreeOwnSlot().nr, std::optional<qint16>(8001));
}

TEST_F(StationDatabaseTest, SettingsRowAndNotepad)
{
    StationDatabase db(path);
    // The settings row that writeFixtureDb writes has revision 7 and no preset assigned at index
    // 0.
    auto settings = db.readSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->Revision, QStringLiteral("7"));
    EXPECT_FALSE(settings->assigned[0]);
    // Only preset 2 is set here; passing std::nullopt further down clears it again.
    ASSERT_TRUE(db.writePreset(2, qint16(8001), QStringLiteral("Mein Sender")));
    ASSERT_TRUE(db.writeRevision(QStringLiteral("8"), QStringLiteral("02.02.2026")));
    settings = db.readSettings();
    EXPECT_TRUE(settings->assigned[2]);
    EXPECT_EQ(settings->M[2], 8001);
    EXPECT_EQ(settings->Mname[2], QStringLiteral("Mein Sender"));
    EXPECT_EQ(settings->Revision, QStringLiteral("8"));
    EXPECT_EQ(settings->Datum, QStringLiteral("02.02.2026"));
    ASSERT_TRUE(db.writePreset(2, std::nullopt, QString()));
    EXPECT_FALSE(db.readSettings()->assigned[2]);

    EXPECT_EQ(db.readNotepad(), QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
    // The entry holds an apostrophe, a percent sign and double quotes, which must be stored as
    // plain data; it is appended after "a" and "b".
    ASSERT_TRUE(db.addNotepadEntry(QStringLiteral("01.01.2026 10:00:00 # It's 100% \"live\"")));
    EXPECT_EQ(db.readNotepad()->size(), 3);
    // replaceNotepad swaps the whole notepad, and the lines come back in the order given, not
    // sorted, so "z" comes before "y".
    ASSERT_TRUE(db.replaceNotepad({ QStringLiteral("z"), QStringLiteral("y") }));
    EXPECT_EQ(db.readNotepad(), QStringList({ QStringLiteral("z"), QStringLiteral("y") }))
            << "storage order is line order";
}

TEST(StationDatabaseFiles, MissingOrBrokenFileFailsAndIsNeverCreated)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.ksl"));
    // A path to a file that does not exist: every read and write on it fails.
    StationDatabase db(missing);
    EXPECT_FALSE(db.fullList().ok);
    EXPECT_FALSE(db.updateStation(1, { { StationDatabase::Field::Favorit, true } }));
    EXPECT_FALSE(db.addNotepadEntry(QStringLiteral("x")));
    EXPECT_FALSE(QFileInfo::exists(missing)) << "a write must not create an empty database";

    const QString junk = dir.filePath(QStringLiteral("junk.ksl"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' make a file that is no SQLite database; comparing its bytes afterwards
    // shows that the failed update wrote nothing into it.
    f.write(QByteArray(4096, 'x'));
    f.close();
    StationDatabase broken(junk);
    EXPECT_FALSE(broken.fullList().ok);
    EXPECT_FALSE(broken.updateStation(1, { { StationDatabase::Field::Favorit, true } }));
    EXPECT_EQ(fileBytes(junk), QByteArray(4096, 'x'));
}

TEST(StationDatabaseFiles, ConnectionsKeepTheJournalSyncFullyAndReadsNeverWrite)
{
    // The shipped catalogue as every user's list starts.
    const QString path = QStringLiteral(KESTRUNE_DEFAULT_DB);
    auto pragma = [](DbConnection &conn, const char *sql) {
        QSqlQuery q(conn.db());
        return q.exec(QString::fromLatin1(sql)) && q.next() ? q.value(0).toString() : QString();
    };
    DbConnection writing(path, DbConnection::Mode::OpenForWriting);
    ASSERT_TRUE(writing.isOpen());
    EXPECT_EQ(pragma(writing, "PRAGMA journal_mode"), QStringLiteral("delete"))
            << "a rollback journal, deleted at commit";
    EXPECT_EQ(pragma(writing, "PRAGMA synchronous"), QStringLiteral("2")) << "FULL";

    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("list.ksl"));
    // A separate copy is used for the read-only check, so a failing UPDATE can never reach the
    // shipped catalogue.
    ASSERT_TRUE(
            writeFixtureDb(copy, { { 1, QStringLiteral("Eins"), QStringLiteral("http://1") } }));
    const QByteArray before = fileBytes(copy);
    DbConnection reading(copy, DbConnection::Mode::OpenForReading);
    ASSERT_TRUE(reading.isOpen());
    EXPECT_EQ(pragma(reading, "PRAGMA query_only"), QStringLiteral("1"));
    QSqlQuery q(reading.db());
    // With query_only set, SQLite refuses the UPDATE, and the file's bytes stay unchanged.
    EXPECT_FALSE(q.exec(QStringLiteral("UPDATE liste SET Favorit = 1"))) << "a read never writes";
    EXPECT_EQ(fileBytes(copy), before);
}

} // namespace

#include "PlayCounter.h"

#include <QTest>

namespace {

TEST_F(StationDatabaseTest, PlayIsCountedOnceAfterTheIntervalForTheLastStartedStation)
{
    StationDatabase db(path);
    PlayCounter counter(db);
    // 80 ms keeps the test short; the 20 ms wait below is well inside it, so station 2 is replaced
    // before its play can count.
    counter.setInterval(80);
    // One second back, because zuletzt is stored to the second, and a stamp from the current
    // second would otherwise read as earlier than the exact time taken here.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    counter.playStarted(2); // replaced before its interval ends: not counted
    QTest::qWait(20);
    counter.playStarted(1);
    // Polls the condition for up to 2 s while events keep running, which the counter needs in
    // order to act.
    QTRY_VERIFY_WITH_TIMEOUT(!counter.isActive(), 2000);
    QTest::qWait(200); // and never again by itself
    EXPECT_EQ(db.loadStation(2)->Counter, 9);
    auto one = db.loadStation(1);
    // Station 1 had 5 plays in the fixture, so one counted play makes 6, while station 2 stays at
    // 9.
    EXPECT_EQ(one->Counter, 6);
    const QDateTime stamped =
            QDateTime::fromString(one->zuletzt, QStringLiteral("yyyy.MM.dd hh:mm:ss"));
    ASSERT_TRUE(stamped.isValid()) << one->zuletzt.toStdString();
    EXPECT_GE(stamped, before);

    // A new start of the same station, after its first play was counted, is counted again.
    counter.playStarted(1);
    QTRY_VERIFY_WITH_TIMEOUT(!counter.isActive(), 2000);
    EXPECT_EQ(db.loadStation(1)->Counter, 7) << "two counted plays, two more";
}

} // namespace
