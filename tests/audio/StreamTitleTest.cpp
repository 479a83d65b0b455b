#include "StreamTitle.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(StreamTitle, Table)
{
    struct Case { std::string meta; std::optional<QString> title; };
    const Case cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", u"Artist - Song"_s},
        {"StreamTitle='';", u""_s},
        {"StreamTitle='Guns N' Roses - Patience';", u"Guns N' Roses - Patience"_s},
        {"StreamTitle='No closing semicolon'", u"No closing semicolon"_s},
        {"StreamTitle='Cut off", u"Cut off"_s},
        {"StreamUrl='x';", std::nullopt},
        {"", std::nullopt},
        // UTF-8 as most servers send it
        {"StreamTitle='Motörhead – Ace';", u"Motörhead – Ace"_s},
        // Latin-1 as Icecast stores it, with an HTML entity for the en dash
        {"StreamTitle='Mot\xF6rhead &#8211; Ace';", u"Motörhead – Ace"_s},
        {"StreamTitle='A &amp; B &#x2013; C';", u"A & B – C"_s},
        // junk: control characters and a broken entity survive without harm
        {std::string("StreamTitle='Ti\x01tle\x7F &#99999999; &bogus;';"), u"Title &#99999999; &bogus;"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(audio::streamTitle(c.meta), c.title) << c.meta;
}

TEST(StreamTitle, DecodeTagText)
{
    EXPECT_EQ(audio::decodeTagText("icy-name:B\xE4ren Radio"), u"icy-name:Bären Radio"_s);
    EXPECT_EQ(audio::decodeTagText("icy-name:Bären Radio"), u"icy-name:Bären Radio"_s);
}
