// The program's look: fields the user cannot change must not look like those they can.
#include "Theme.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Renders the widget at 160×26 and samples its background at the vertical middle, 30 pixels in
// from the right edge, away from the left-aligned text.
QColor backgroundOf(QWidget *w)
{
    w->resize(160, 26);
    const QImage picture = w->grab().toImage();
    return picture.pixelColor(picture.width() - 30, picture.height() / 2);
}

int distance(const QColor &a, const QColor &b)
{
    // Sum of the absolute channel differences: 0 for equal colours, at most 765; the test needs
    // more than 30.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

TEST(Theme, FieldsThatCannotBeChangedLookDifferent)
{
    // Applied here so the comparison measures the theme's colours for disabled fields.
    applyTheme(*qApp);
    QLineEdit editable(QStringLiteral("Sendername"));
    QLineEdit fixed(QStringLiteral("Sendername"));
    fixed.setEnabled(false);
    EXPECT_GT(distance(backgroundOf(&editable), backgroundOf(&fixed)), 30);

    QComboBox open, closed;
    for (QComboBox *box : { &open, &closed }) {
        box->setEditable(true);
        box->addItem(QStringLiteral("GER"));
    }
    closed.setEnabled(false);
    EXPECT_GT(distance(backgroundOf(&open), backgroundOf(&closed)), 30);
}
