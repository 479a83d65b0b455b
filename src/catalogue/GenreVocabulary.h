#pragma once

#include <QStringList>

namespace GenreVocabulary {

// The genre selector's items as the program carries them: "Alle|" and every genre
// name followed by "|", so the text ends in "|".
QString selectorText();

// The selector's items: "Alle" and the 146 names, split from selectorText() without
// the empty piece after the last separator.
QStringList selectorItems();

// The 146 names of the vocabulary in their order, from "00s" to "Wissen".
const QStringList &names();

} // namespace GenreVocabulary
