// What a screen reader is given of the main window, read through Qt's accessibility
// interfaces (the same ones the AT-SPI bridge serves): a name for every control that
// takes the focus, the names of the controls as a table, the displays read with their
// captions, the knobs' values as "60 %" and the list's rows as "Name, Bitrate, Land".
// The events a screen reader hears are checked over AT-SPI (test_screen_reader_x11).
#include "MainWindowFixture.h"

#include "BufferGauge.h"
#include "ClockFace.h"
#include "Knob.h"
#include "LevelMeter.h"
#include "PresetButtons.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface *accessible(QObject *o)
{
    return QAccessible::queryAccessibleInterface(o);
}

std::string nameOf(QObject *o)
{
    QAccessibleInterface *iface = accessible(o);
    return iface ? iface->text(QAccessible::Name).toStdString() : "(keine Schnittstelle)";
}

class AccessibleTest : public MainWindowFixture { };

} // namespace

TEST_F(AccessibleTest, EveryControlThatTakesTheFocusHasAName)
{
    int focusable = 0;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || w->window() != window.get()
                || !w->isVisibleTo(window.get()) || w->focusProxy())
            continue;
        // A selector's text part is read as its selector.
        QObject *control = w->parentWidget() && w->parentWidget()->focusProxy() == w
                ? static_cast<QObject *>(w->parentWidget())
                : w;
        ++focusable;
        EXPECT_FALSE(nameOf(control).empty())
                << w->objectName().toStdString() << " " << w->metaObject()->className();
    }
    EXPECT_GE(focusable, 30);
}

TEST_F(AccessibleTest, ControlsAreReadByTheirCaptions)
{
    window->btnRunter()->click(); // the list grows: its button now shrinks it
    struct Case {
        QObject *control;
        const char *name;
        QAccessible::Role role;
    };
    const Case cases[] = {
        { window.get(), "Kestrune", QAccessible::Window },
        { window->MyButton2(), "Wiedergabe", QAccessible::Button },
        { window->btnStop(), "Stopp", QAccessible::Button },
        { window->btnRecord(), "Aufnahme", QAccessible::CheckBox },
        { window->Command1(), "Booster", QAccessible::CheckBox },
        { window->btnMemo(1), "Festsender 1 – nicht belegt", QAccessible::CheckBox },
        { window->btnFestsender(), "Festsender festlegen", QAccessible::Button },
        { window->btnMekzettel(), "Merkzettel", QAccessible::Button },
        { window->MyButton8(), "Transparente Ansicht", QAccessible::CheckBox },
        { window->Knob1(), "Vol. Gesamt", QAccessible::Dial },
        { window->Knob2(), "Vol. Channel", QAccessible::Dial },
        { window->txtSuche(), "Suche", QAccessible::EditableText },
        { window->cboLand(), "Land", QAccessible::ComboBox },
        { window->ListView1(), "Senderliste", QAccessible::Tree },
        { window->btnRunter(), "Liste verkleinern", QAccessible::Button },
        { window->txtCount(), "Anzahl gefundener Sender", QAccessible::EditableText },
        { window->lblZeit(), "Uhrzeit: ", QAccessible::StaticText },
        { window->ProgressBar1(), "Puffer", QAccessible::ProgressBar },
        { window->picVUMeter(0), "Pegel links", QAccessible::Graphic },
    };
    for (const Case &c : cases) {
        QAccessibleInterface *iface = accessible(c.control);
        ASSERT_NE(iface, nullptr) << c.name;
        const std::string name = iface->text(QAccessible::Name).toStdString();
        if (std::string(c.name).ends_with(": "))
            EXPECT_TRUE(name.starts_with(c.name) && name.size() > strlen(c.name)) << name;
        else
            EXPECT_EQ(name, c.name);
        EXPECT_EQ(iface->role(), c.role) << c.name;
    }

    // What the name does not say: the key, and what a button does.
    EXPECT_EQ(accessible(window->btnRecord())->text(QAccessible::Description),
            u"Nimmt den laufenden Sender titelweise auf. Taste: Strg+R"_s);
    EXPECT_EQ(accessible(window->MyButton2())->text(QAccessible::Description),
            u"Spielt den markierten Sender. Taste: Leertaste"_s);
}

TEST_F(AccessibleTest, DisplaysAndKnobsReadTheirValues)
{
    window->lblBPS()->setText(u"128"_s);
    window->lblOrt()->setText(u"München"_s);
    EXPECT_EQ(nameOf(window->lblBPS()), "Bitrate: 128");
    EXPECT_EQ(nameOf(window->lblOrt()), "Ort: München");
    window->lblOrt()->clear();
    EXPECT_EQ(nameOf(window->lblOrt()), "Ort") << "an empty value leaves the caption";
    EXPECT_EQ(nameOf(window->lblProgress()), "Puffer: 0%");

    window->Knob1()->setValue(60);
    QAccessibleInterface *knob = accessible(window->Knob1());
    EXPECT_EQ(knob->text(QAccessible::Value), u"60 %"_s);
    ASSERT_NE(knob->valueInterface(), nullptr);
    EXPECT_EQ(knob->valueInterface()->currentValue().toInt(), 60);
    knob->valueInterface()->setCurrentValue(40); // a screen reader's own setting
    EXPECT_EQ(window->Knob1()->value(), 40);
    EXPECT_EQ(window->lblVol()->text(), u"40 %"_s);
    ASSERT_NE(accessible(window->ProgressBar1())->valueInterface(), nullptr);

    // The readouts beside the knobs label them.
    const auto relations = accessible(window->Knob1())->relations(QAccessible::Label);
    ASSERT_EQ(relations.size(), 1);
    EXPECT_EQ(relations.first().first->object(), window->lblVol());
}

TEST_F(AccessibleTest, ListRowsAreReadAsNameRateAndCountry)
{
    struct Case {
        int nr;
        QString spoken;
    };
    const StationListModel *model = window->stationList()->model();
    for (const Case &c : { Case { 1, u"Äther FM, 128 kbit/s, Deutschland"_s },
                 Case { 2, u"apfel radio, 96 kbit/s, Österreich"_s },
                 Case { 4, u"Öl 1, 160 kbit/s"_s },
                 Case { 7, u"Ärger \"Radio\" §1, Deutschland"_s } }) {
        const QModelIndex index =
                model->index(model->rowOfNr(qint16(c.nr)), StationListModel::SenderName);
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), c.spoken);
    }

    // The tree offers the name column only, with the spoken rows as its cells.
    QAccessibleInterface *list = accessible(window->ListView1());
    ASSERT_NE(list->tableInterface(), nullptr);
    EXPECT_EQ(list->tableInterface()->columnCount(), 1);
    QAccessibleInterface *cell = list->tableInterface()->cellAt(0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name),
            model->index(0, StationListModel::SenderName).data(Qt::AccessibleTextRole).toString());
}

TEST_F(AccessibleTest, PresetsAreNamedByTheirStation)
{
    ASSERT_TRUE(StationDatabase(dbPath()).writePreset(2, 3, u"Zebra"_s));
    window->presets()->LoadFestsender();
    EXPECT_EQ(nameOf(window->btnMemo(3)), "Festsender 3 – Zebra");
    EXPECT_EQ(nameOf(window->btnMemo(4)), "Festsender 4 – nicht belegt");
}
