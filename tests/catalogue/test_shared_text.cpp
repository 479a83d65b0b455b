// The table behind the list rows' rate, country and genre (equal texts get one number
// from any thread, and every number gives its text back), and how a genre is shown.
#include "SharedText.h"
#include "Station.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <thread>
#include <vector>

TEST(SharedText, EqualTextsShareANumberFromEveryThread)
{
    // Both a null and an empty text map to number 0, and 0 maps back to an empty text.
    EXPECT_EQ(SharedText::idOf(QString()), 0u);
    EXPECT_EQ(SharedText::idOf(QStringLiteral("")), 0u);
    EXPECT_TRUE(SharedText::text(0).isEmpty());
    EXPECT_TRUE(SharedText::text(4000000000u).isEmpty()) << "an unknown number is no text";

    QStringList texts;
    for (int i = 0; i < 500; ++i)
        texts << QStringLiteral("Genre %1 – Äöü").arg(i);
    // Four threads look up all 500 texts at the same time. Thread t starts at index t*131 and
    // steps by 7, and because 7 shares no factor with 500, each thread visits every text exactly
    // once in its own order, e.g. thread 1 takes 131, 138, 145.
    std::vector<std::vector<SharedText::Id>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < texts.size(); ++i) // each thread in its own order
                seen[t].push_back(SharedText::idOf(texts.at((i * 7 + int(t) * 131) % texts.size())));
        });
    }
    for (std::thread &th : threads)
        th.join();
    // After the join, a fresh lookup on the main thread must give each text the number the racing
    // threads got, and that number must give the text back.
    for (std::size_t t = 0; t < seen.size(); ++t) {
        for (int i = 0; i < texts.size(); ++i) {
            const QString &text = texts.at((i * 7 + int(t) * 131) % texts.size());
            EXPECT_EQ(seen[t][std::size_t(i)], SharedText::idOf(text)) << "thread " << t;
            EXPECT_EQ(SharedText::text(seen[t][std::size_t(i)]), text);
        }
    }
    EXPECT_NE(SharedText::idOf(texts.at(0)), SharedText::idOf(texts.at(1)));
}

// genreForDisplay drops the empty comma slots of own stations and joins what is left with single
// commas, so ",,," becomes an empty text.
TEST(GenreForDisplay, EmptySlotsOfOwnStationsAreNotShown)
{
    const QList<std::pair<QString, QString>> cases = {
        { QStringLiteral(",,,"), QString() },
        { QStringLiteral("Jazz,,,"), QStringLiteral("Jazz") },
        { QStringLiteral("Jazz,,Blues,"), QStringLiteral("Jazz,Blues") },
        { QStringLiteral("Rock,Pop"), QStringLiteral("Rock,Pop") },
        { QString(), QString() },
    };
    for (const auto &[stored, shown] : cases)
        EXPECT_EQ(genreForDisplay(stored), shown) << stored.toStdString();
}
