/*
 * Holds a table of addresses and the verdict IsValidEmail must give for each. The table covers the
 * length of the last domain piece, the characters allowed and where dots may stand, and the test
 * checks the entries in turn. Passing entries use only ASCII letters, digits, dots, underscores
 * and hyphens, in any case, with a last piece of two or three letters.
 */
#include "IsValidEmail.h"

#include <gtest/gtest.h>

namespace {
struct Case {
    const char16_t *address;
    bool valid;
};

// The Kelvin sign must be refused even though lower-casing turns it into a plain "k" that would
// pass.
const Case kCases[] = {
    { u"max.muster@example.de", true },
    { u"Max_Muster-1@Mail.Example.COM", true },
    { u"a@b.cd", true },
    { u"a@b.info", false }, // last piece of 4
    { u"a@b.c", false }, // last piece of 1
    { u"a@bcd", false }, // no dot in the domain
    { u"", false },
    { u"@example.de", false },
    { u"max@", false },
    { u"max@@example.de", false },
    { u"max@mail@example.de", false },
    { u"max muster@example.de", false },
    { u"müller@example.de", false },
    { u"max+tag@example.de", false },
    { u"\u212Aarl@example.de", false }, // Kelvin sign lower-cases to "k"
    { u".max@example.de", false },
    { u"max.@example.de", false },
    { u"max@.example.de", false },
    { u"max@example.de.", false },
    { u"max..muster@example.de", false },
    { u"max@example..de", false },
};
} // namespace

TEST(EmailRule, TableOfAddresses)
{
    // Each address is printed with a failure, so the failing entry of the table is named.
    for (const Case &c : kCases) {
        const QString address = QString::fromUtf16(c.address);
        EXPECT_EQ(IsValidEmail(address), c.valid) << address.toStdString();
    }
}
