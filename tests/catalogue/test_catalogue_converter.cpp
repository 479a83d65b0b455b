#include "CatalogueConverter.h"
#include "DatabaseSchema.h"
#include "GenreVocabulary.h"
#include "StationDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace C = CatalogueConverter;

namespace {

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

    EXPECT_TRUE(C::isPlayableUrl(QStringLiteral("http://x/stream.m3u")));
    EXPECT_FALSE(C::isPlayableUrl(QStringLiteral("https://x/live/index.M3U8?token=1")));
    EXPECT_FALSE(C::isPlayableUrl(QStringLiteral("rtsp://x/stream")));
}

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
            "HLS\thttps://hls/x.m3u8\tpop\tDE\t\t\t\t\t\tx\n"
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
    EXPECT_EQ(two->Sprache, QStringLiteral("?"));
    EXPECT_EQ(two->Genre, QStringLiteral("Jazz,Oldies"));
    EXPECT_EQ(two->Bitrate, QStringLiteral("64"));
    auto empty = db.loadStation(8000);
    ASSERT_TRUE(empty) << "every catalogue number has a row";
    EXPECT_TRUE(empty->SenderUrl.isEmpty());
    EXPECT_TRUE(empty->standard);
    auto own = db.loadStation(8200);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->standard);
    EXPECT_FALSE(db.loadStation(8201).has_value());
    EXPECT_EQ(db.firstFreeOwnSlot().nr, std::optional<qint16>(8001));
    EXPECT_EQ(db.fullList().rows.size(), 2);
    auto settings = db.readSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->Revision, QStringLiteral("r1"));
    EXPECT_EQ(settings->Datum, QStringLiteral("01.02.2026"));
    EXPECT_TRUE(settings->extra2.isEmpty());
    for (bool a : settings->assigned)
        EXPECT_FALSE(a);
}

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

// The catalogue the program ships, as the build made it.
TEST(ShippedCatalogue, IsACompleteStationDatabase)
{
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
        ASSERT_TRUE(row.bitrate.isEmpty() || row.bitrate.size() == 3) << row.nr;
        ASSERT_TRUE(codes.contains(row.land)) << row.nr;
        for (const QString &g : row.genre.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ASSERT_TRUE(vocabulary.contains(g)) << row.nr;
        ASSERT_GE(row.nr, 1);
        ASSERT_LE(row.nr, 8000);
    }
    EXPECT_EQ(db.firstFreeOwnSlot().nr, std::optional<qint16>(8001));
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

} // namespace
