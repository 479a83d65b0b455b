#include "GermanText.h"

#include <gtest/gtest.h>

namespace {

int cmp(const char *a, const char *b)
{
    return GermanText::compareUtf8(a, int(strlen(a)), b, int(strlen(b)));
}

TEST(GermanText, DictionaryOrder)
{
    // Each pair: the first sorts before the second.
    const std::pair<const char *, const char *> ordered[] = {
        { "apfel", "Äther" }, // umlaut beside its base letter, not after z
        { "Ärger", "Äther" },
        { "Äther", "Bayern" },
        { "Muller", "Müller" }, // equal base letters: the accent decides
        { "Müller", "Mullerin" },
        { "Ölradio", "Ostsee" }, // "ö" as "o"
        { "Strasse", "Straße" }, // "ß" as "ss", then the accent rule
        { "Straße", "Strassen" },
        { "abc", "ABD" }, // case is ignored first
        { "zebra", "Zürich" },
        { "Édith", "Ezra" },
        { "1Live", "Antenne" },
        { "", "a" },
    };
    for (const auto &[a, b] : ordered) {
        EXPECT_LT(cmp(a, b), 0) << a << " < " << b;
        EXPECT_GT(cmp(b, a), 0) << b << " > " << a;
    }
    EXPECT_EQ(cmp("Radio", "Radio"), 0);
    EXPECT_NE(cmp("radio", "Radio"), 0) << "a total order tells case apart last";
}

TEST(GermanText, MalformedUtf8HasAStableOrder)
{
    const char bad[] = { 'a', char(0xC3), 'b', 0 };
    const char lone[] = { char(0x80), 0 };
    EXPECT_NE(cmp(bad, "ab"), 0);
    EXPECT_EQ(cmp(bad, bad), 0);
    EXPECT_EQ(cmp(lone, lone), 0);
    EXPECT_EQ(cmp(bad, lone), -cmp(lone, bad));
}

TEST(GermanText, FoldCaseCoversUmlautsAndAccents)
{
    EXPECT_EQ(GermanText::foldCase(QStringLiteral("ÖSTERREICH Ärger ÉTÉ")),
            QStringLiteral("österreich ärger été"));
}

} // namespace
