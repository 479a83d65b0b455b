/*
 * Builds the preset dialog's widgets in the constructor, fills the six-row slot list from the
 * settings row in Form_Load, and tracks the chosen row in m_slot through the selection signal.
 * Command1_Click checks m_slot, asks before overwriting a slot that shows a name, writes the
 * preset through the database and only then closes and emits stored with slot, number and name.
 * The dialog deletes itself on close, so whoever opens it must not keep a raw pointer past that.
 */
#include "frmFestsender.h"

#include "DialogPlacement.h"
#include "MessageBox.h"
#include "StationDatabase.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

frmFestsender::frmFestsender(QWidget *mainWindow, StationDatabase &db, qint16 nr, QString name)
    : QDialog(mainWindow)
    , m_main(mainWindow)
    , m_db(db)
    , m_nr(nr)
    , m_name(std::move(name))
{
    setObjectName(u"frmFestsender"_s);
    setWindowTitle(u"Radiosender als Festsender festlegen"_s);
    // Both close paths, Speichern and Abbrechen, end in deletion; a QPointer to the dialog becomes
    // null afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    m_Label1 = new QLabel(
            u"Bitte wählen Sie für diesen Radiosender den gewünschten Festsender-Button aus."_s, this);
    m_Label1->setObjectName(u"Label1"_s);
    m_Label1->setWordWrap(true);
    m_txtSendername = new QLineEdit(this);
    m_txtSendername->setObjectName(u"txtSendername"_s);
    m_txtSendername->setReadOnly(true);
    m_lstvFestsender = new QTreeWidget(this);
    m_lstvFestsender->setObjectName(u"lstvFestsender"_s);
    m_lstvFestsender->setColumnCount(2);
    m_lstvFestsender->setHeaderLabels({ u"Button-Nr."_s, u"Sender-Name"_s });
    m_lstvFestsender->setRootIsDecorated(false);
    m_lstvFestsender->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstvFestsender->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstvFestsender->header()->setStretchLastSection(true);
    m_lstvFestsender->setColumnWidth(0, 90);
    m_lstvFestsender->setAccessibleName(u"Festsender-Buttons"_s);
    m_Command1 = new QPushButton(u"Speichern"_s, this);
    m_Command1->setObjectName(u"Command1"_s);
    m_Command1->setToolTip(u"Eigenschaften speichern"_s);
    // autoDefault is off on both buttons so focus landing on Abbrechen does not make it the Return
    // button; Command1 stays the default.
    m_Command1->setAutoDefault(false);
    m_Command1->setDefault(true); // Return in the slot list stores
    m_MyButton1 = new QPushButton(u"Abbrechen"_s, this);
    m_MyButton1->setObjectName(u"MyButton1"_s);
    m_MyButton1->setToolTip(u"Abbrechen"_s);
    m_MyButton1->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_Label1);
    auto *form = new QFormLayout;
    form->addRow(u"Sender-Name:"_s, m_txtSendername);
    layout->addLayout(form);
    layout->addWidget(m_lstvFestsender, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_Command1);
    buttons->addWidget(m_MyButton1);
    layout->addLayout(buttons);
    resize(420, 340);

    connect(m_lstvFestsender, &QTreeWidget::itemSelectionChanged, this,
            &frmFestsender::rowSelectionChanged);
    connect(m_Command1, &QPushButton::clicked, this, &frmFestsender::Command1_Click);
    connect(m_MyButton1, &QPushButton::clicked, this, &frmFestsender::MyButton1_Click);
}

void frmFestsender::Form_Load()
{
    m_txtSendername->setText(m_name);
    // A failed read leaves the list empty, so no row can be chosen, m_slot stays 0 and Speichern
    // only shows the info message.
    if (!FillList())
        MsgBox(u"Liste mit Festsendern konnte nicht erstellt werden!"_s, MessageBox::kCritical,
                u"Fehler!"_s);
}

void frmFestsender::showEvent(QShowEvent *event)
{
    // Centred on every show, before the base class shows the window, so it appears over the main
    // window at once.
    centreOver(this, m_main);
    QDialog::showEvent(event);
    m_lstvFestsender->setFocus(Qt::OtherFocusReason); // the arrows choose the slot
}

void frmFestsender::ClearList()
{
    // Going from the last row down, takeTopLevelItem(i) never shifts a row still to be taken; the
    // taken item belongs to the caller and is deleted here.
    for (int i = m_lstvFestsender->topLevelItemCount() - 1; i >= 0; --i)
        delete m_lstvFestsender->takeTopLevelItem(i);
}

bool frmFestsender::FillList()
{
    ClearList();
    const std::optional<SettingsRow> settings = m_db.readSettings();
    if (!settings)
        return false;
    for (int k = 0; k < 6; ++k) {
        // Row k holds slot k + 1; an unassigned slot gets an empty name, which Command1_Click
        // reads as free.
        m_lstvFestsender->addTopLevelItem(new QTreeWidgetItem(QStringList {
                QString::number(k + 1), settings->assigned[k] ? settings->Mname[k] : QString() }));
    }
    // No slot is chosen when the window opens.
    m_lstvFestsender->selectionModel()->clear();
    return true;
}

void frmFestsender::rowSelectionChanged()
{
    const QList<QTreeWidgetItem *> rows = m_lstvFestsender->selectedItems();
    // Row index 0..5 maps to slot 1..6, e.g. the third row gives 3; an empty selection resets
    // m_slot to 0.
    m_slot = rows.isEmpty() ? 0 : m_lstvFestsender->indexOfTopLevelItem(rows.first()) + 1;
}

void frmFestsender::Command1_Click()
{
    using namespace MessageBox;
    if (m_slot < 1) {
        MsgBox(u"Bitte wählen Sie einen Festsender-Button aus oder klicken Sie auf Abbrechen."_s,
                kInformation, u"Info"_s);
        return;
    }
    // Column 1 holds the name as read at Form_Load; a name there means the slot is taken, and No
    // keeps the dialog open with its choice.
    const QTreeWidgetItem *row = m_lstvFestsender->topLevelItem(m_slot - 1);
    if (row && !row->text(1).isEmpty()
            && MsgBox(u"Der Festsender-Button ist bereits belegt, soll dieser trotzdem "
                      "verwendet werden?"_s,
                       kYesNoQuestion, u"Info"_s)
                    == kNo)
        return;
    // The button changes only once the database holds the assignment.
    if (!m_db.writePreset(m_slot - 1, m_nr, m_name)) {
        // On failure nothing is emitted and the window stays open, so the user can try again or
        // cancel; failureText supplies the database's reason.
        MsgBox(u"Der Festsender konnte nicht gespeichert werden: "_s + m_db.failureText(),
                kExclamation, u"Fehler!"_s);
        return;
    }
    // With WA_DeleteOnClose, close only schedules the deletion, so the emit after it still runs on
    // a live object, and receivers already see the window hidden.
    const int slot = m_slot;
    close();
    emit stored(slot, m_nr, m_name);
}

void frmFestsender::MyButton1_Click()
{
    // Cancel writes nothing and emits nothing; closing also deletes the window.
    close();
}
