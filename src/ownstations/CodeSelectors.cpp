/*
 * Fills the country and language combo boxes with a neutral first entry and three-letter codes,
 * each with an icon taken by index from SelectorPictures. Both block the box's signals while
 * refilling, so listeners see no index changes on the way, and both end with the neutral entry
 * current.
 */
#include "CodeSelectors.h"

#include "CountryCodes.h"

#include <QComboBox>
#include <QIcon>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace {
QIcon flag(const SelectorPictures &pictures, int index)
{
    // An index outside flags gives an empty icon instead of an out-of-range access.
    return index >= 0 && index < pictures.flags.size() ? QIcon(pictures.flags.at(index)) : QIcon();
}
} // namespace

void FillCountrySelector(QComboBox *box, const SelectorPictures &pictures)
{
    const QSignalBlocker blocker(box);
    struct Entry {
        QString text;
        int flag;
    };
    QList<Entry> entries;
    // Index 0 of flags is the neutral picture, so the table's n-th country (counting from 0) gets
    // flag n + 1.
    int index = 1;
    for (const CountryCodes::Country &c : CountryCodes::countries())
        entries.append({ QStringView(c.code).toString(), index++ });
    // The codes ordered by their text, whatever the table's order; the neutral entry,
    // which clears the choice, comes first.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // stable_sort keeps table order for codes that differ only in case.
        return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
    });
    entries.prepend({ u"Land"_s, 0 });
    box->clear();
    box->setIconSize(QSize(20, 15));
    for (const Entry &e : entries)
        box->addItem(flag(pictures, e.flag), e.text);
    // Land was prepended after sorting, so this selects index 0.
    box->setCurrentIndex(box->findText(u"Land"_s));
}

void FillLanguageSelector(QComboBox *box, const SelectorPictures &pictures)
{
    const QSignalBlocker blocker(box);
    box->clear();
    box->setIconSize(QSize(20, 15));
    box->addItem(QIcon(pictures.languageNeutral), u"Sprache"_s);
    // The selector's own order, not the table's.
    for (const char16_t *code : { u"ger", u"eng", u"fre", u"spa", u"dut", u"ita", u"dan", u"gle",
                 u"bul", u"mac", u"slo", u"slv" }) {
        const int i = CountryCodes::languageIndex(QString::fromUtf16(code));
        // A code missing from the language table gets flag 0, the neutral picture.
        const int flagIndex = i >= 0 ? CountryCodes::languages()[i].flagIndex : 0;
        box->addItem(flag(pictures, flagIndex), QString::fromUtf16(code));
    }
    box->setCurrentIndex(0);
}
