/*
 * Holds the fixed country and language tables as constexpr arrays and answers lookups against them
 * by linear scan. Country lookups number from 1 so that 0 stays free for the neutral flag, while
 * language lookups number from 0 and use -1 for none. flagResource turns a country number back
 * into a picture path.
 */
#include "CountryCodes.h"

using namespace Qt::StringLiterals;

namespace CountryCodes {

namespace {
// Order matters: a country's flag index is its position + 1, and the flagIndex values of
// kLanguages follow this order (for example "dut" 13 is NED). Inserting or reordering rows
// renumbers them.
constexpr Country kCountries[] = {
    { u"GER", u"Deutschland", u"deutschland" },
    { u"AUT", u"Österreich", u"oesterreich" },
    { u"SUI", u"Schweiz", u"schweiz" },
    { u"GBR", u"Grossbritanien", u"grossbritanien" },
    { u"ITA", u"Italien", u"italien" },
    { u"FRA", u"Frankreich", u"frankreich" },
    { u"ESP", u"Spanien", u"spanien" },
    { u"BEL", u"Belgien", u"belgien" },
    { u"BUL", u"Bulgarien", u"bulgarien" },
    { u"DEN", u"Dänemark", u"daenemark" },
    { u"IRL", u"Irland", u"irland" },
    { u"MKD", u"Mazedonien", u"mazedonien" },
    { u"NED", u"Niederlande", u"niederlande" },
    { u"SVK", u"Slowakei", u"slowakei" },
    { u"SLO", u"Slowenien", u"slowenien" },
    { u"LUX", u"Luxemburg", u"luxemburg" },
};

// "slo" is Slovak (flag of SVK); Slovenian is "slv" (flag of SLO).
constexpr Language kLanguages[] = {
    { u"ger", u"deutsch", 1 },
    { u"eng", u"englisch", 4 },
    { u"ita", u"italienisch", 5 },
    { u"fre", u"französisch", 6 },
    { u"spa", u"spanisch", 7 },
    { u"dut", u"niederländisch", 13 },
    { u"bul", u"bulgarisch", 9 },
    { u"dan", u"dänisch", 10 },
    { u"gle", u"irisch", 11 },
    { u"mac", u"makedonisch", 12 },
    { u"slo", u"slowakisch", 14 },
    { u"slv", u"slowenisch", 15 },
};

} // namespace

std::span<const Country> countries()
{
    return kCountries;
}

std::span<const Language> languages()
{
    return kLanguages;
}

// Compares exactly, so "ger" or " GER" give 0. The + 1 keeps 0 free for "no country": "AUT" at
// position 1 returns 2.
int countryIndex(const QString &code)
{
    for (size_t i = 0; i < std::size(kCountries); ++i) {
        if (code == QStringView(kCountries[i].code))
            return int(i) + 1;
    }
    return 0;
}

int languageIndex(const QString &code)
{
    for (size_t i = 0; i < std::size(kLanguages); ++i) {
        if (code == QStringView(kLanguages[i].code))
            return int(i);
    }
    return -1;
}

QString flagResource(int index)
{
    // Index 0, negatives and anything above the table size fall back to the neutral picture.
    // Otherwise index 2 gives ":/flags/oesterreich.svg".
    if (index <= 0 || index > int(std::size(kCountries)))
        return u":/flags/land.svg"_s;
    return u":/flags/"_s + QStringView(kCountries[index - 1].pictureKey) + u".svg"_s;
}

QString neutralLanguageResource()
{
    return u":/flags/sprache.svg"_s;
}

} // namespace CountryCodes
