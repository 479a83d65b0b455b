#pragma once

#include <QList>
#include <QPixmap>

class QComboBox;

// The pictures beside the entries of the country and language selectors.
struct SelectorPictures {
    QList<QPixmap> flags; // 0 the neutral picture, 1..16 the country table's flags
    QPixmap languageNeutral;
};

// "Land" and the 16 country codes with their flags, ordered by text (a sorted list);
// "Land" is chosen.
void FillCountrySelector(QComboBox *box, const SelectorPictures &pictures);
// "Sprache" and the 12 language codes in the selector's own order, each with its
// country's flag; "Sprache" is chosen.
void FillLanguageSelector(QComboBox *box, const SelectorPictures &pictures);
