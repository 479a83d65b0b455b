// The META texts a stream keeps: a fixed number however many titles come, but never
// the text of a META sync that has not run yet.

#include "MetaTagStore.h"

#include <gtest/gtest.h>

#include <string>

using audio::detail::MetaTagStore;

namespace {
std::string title(int i)
{
    return "StreamTitle='Interpret " + std::to_string(i) + " - Titel';";
}
} // namespace

TEST(MetaTagStoreTest, HoldsAFixedNumberOfTextsHoweverManyTitlesCome)
{
    MetaTagStore store;
    const char *kept = nullptr;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t n = store.add(title(i));
        store.synced(n);
        if (i == 990)
            kept = store.text(n);
        EXPECT_LE(store.size(), MetaTagStore::kKept);
    }
    EXPECT_STREQ(store.newest(), title(999).c_str());
    EXPECT_EQ(store.text(0), nullptr);
    // Fewer than kKept newer texts came: the pointer handed out still holds its text.
    EXPECT_EQ(store.text(990), kept);
    EXPECT_STREQ(kept, title(990).c_str());
}

TEST(MetaTagStoreTest, KeepsEveryTextWhoseSyncsHaveNotRun)
{
    MetaTagStore store;
    for (int i = 0; i < 100; ++i)
        store.add(title(i));
    EXPECT_EQ(store.size(), 100u); // the callback thread lags behind
    store.synced(49);
    EXPECT_EQ(store.text(49), nullptr);
    EXPECT_STREQ(store.text(50), title(50).c_str()); // its sync is still to run
    store.synced(99);
    EXPECT_EQ(store.size(), MetaTagStore::kKept);
    EXPECT_STREQ(store.newest(), title(99).c_str());
}
