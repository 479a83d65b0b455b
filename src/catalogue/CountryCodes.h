#pragma once

#include <QString>
#include <span>

// The sixteen country codes and twelve language codes the catalogue uses, with their
// display names and flag pictures. Flag index 0 is the neutral picture; 1..16 follow
// the country table.
namespace CountryCodes {

struct Country {
    const char16_t *code; // "GER"
    const char16_t *name; // "Deutschland"
    const char16_t *pictureKey; // "deutschland": also the flag's file name
};

struct Language {
    const char16_t *code; // "ger"
    const char16_t *name; // "deutsch": also its picture key in the language selector
    int flagIndex; // country flag shown for it
};

std::span<const Country> countries(); // table order, index 1..16 = position + 1
std::span<const Language> languages(); // table order

// Flag index 1..16 of a country code (exact, case-sensitive as stored); 0 when none.
int countryIndex(const QString &code);
// Position in the language table, or -1.
int languageIndex(const QString &code);

// Resource path of flag picture 0..16 and of the neutral language picture.
QString flagResource(int index);
QString neutralLanguageResource();

} // namespace CountryCodes
