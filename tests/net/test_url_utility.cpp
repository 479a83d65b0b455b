/*
 * Tests the URL helpers. encodeURL_UTF8 escapes each UTF-8 byte of every character except letters
 * and digits. URLEncode and URLDecode switch between '+' and "%20" for spaces by their flag,
 * refuse over-long input and must invert each other.
 */
#include "URLUtility.h"

#include <gtest/gtest.h>

using namespace URLUtility;

TEST(URLUtility, EncodeURL_UTF8)
{
    // The marks - . _ ~ and * are escaped too, with upper-case hex. A character outside the BMP,
    // stored as two UTF-16 units, must yield its four UTF-8 bytes.
    const std::pair<QString, const char *> cases[] = {
        { QStringLiteral("Radio 1"), "Radio%201" },
        { QStringLiteral("a-b"), "a%2Db" },
        { QString(), "" },
        { QStringLiteral("\n"), "%0A" },
        { QStringLiteral("ä§"), "%C3%A4%C2%A7" },
        { QStringLiteral("._~*"), "%2E%5F%7E%2A" },
        // Outside the BMP: the four bytes of the character, not two halves.
        { QString::fromUcs4(U"\U0001F3B8"), "%F0%9F%8E%B8" },
    };
    for (const auto &[text, encoded] : cases)
        EXPECT_EQ(encodeURL_UTF8(text), QString::fromLatin1(encoded)) << text.toStdString();
}

TEST(URLUtility, EncodeAndDecode)
{
    // With true, a space becomes '+' and a literal '+' becomes %2B. With false, spaces become %20,
    // while '+', '/', '?', '=' and '&' pass unchanged.
    EXPECT_EQ(URLEncode(QStringLiteral("a+b c%"), true).text, QStringLiteral("a%2Bb+c%25"));
    EXPECT_EQ(URLEncode(QStringLiteral("a+b c%"), false).text, QStringLiteral("a+b%20c%25"));
    EXPECT_EQ(URLEncode(QStringLiteral("ä/x?y=1&z"), false).text, QStringLiteral("%C3%A4/x?y=1&z"));

    // 2048 characters is the longest input accepted. At 2049 the result carries the error and an
    // empty text.
    EXPECT_FALSE(URLEncode(QString(2048, u'x'), false).error.has_value());
    const Result tooLong = URLEncode(QString(2049, u'x'), false);
    ASSERT_TRUE(tooLong.error.has_value());
    EXPECT_EQ(tooLong.error->number, 0x8004D700u);
    EXPECT_EQ(tooLong.error->source, QStringLiteral("URLUtility.URLEncode"));
    EXPECT_EQ(tooLong.error->description, QStringLiteral("URL parameter too long"));
    EXPECT_TRUE(tooLong.text.isEmpty());

    // With true, '+' decodes to a space. With false, it stays a '+'.
    EXPECT_EQ(URLDecode(QStringLiteral("a+b%20c"), true).text, QStringLiteral("a b c"));
    EXPECT_EQ(URLDecode(QStringLiteral("a+b%20c"), false).text, QStringLiteral("a+b c"));
    // %C3%A4 is a valid UTF-8 sequence and gives "ä". A lone %E4 is not, so it becomes the single
    // character U+00E4. %zz and a trailing % stay as written.
    EXPECT_EQ(URLDecode(QStringLiteral("%C3%A4 ö %E4 %zz %"), false).text,
            QStringLiteral("ä ö ä %zz %"))
            << "UTF-8, else a byte a character; bad escapes stay";
    // U+FEFF is text, not a byte-order mark to drop (found by the fuzz target).
    EXPECT_EQ(URLDecode(QStringLiteral("%EF%BB%BFa"), false).text, QStringLiteral("\uFEFFa"));
    // Each text must survive encode then decode with either flag, including "%" runs, U+FEFF and
    // the empty string.
    for (const QString &text : { QStringLiteral("Grüße & Küsse+mehr/100%"), QStringLiteral(""),
                 QStringLiteral("%C3%A4\uFEFF \u00F6 %E4 %20 %+x") }) {
        EXPECT_EQ(URLDecode(URLEncode(text, true).text, true).text, text);
        EXPECT_EQ(URLDecode(URLEncode(text, false).text, false).text, text);
    }
}
