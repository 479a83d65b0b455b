/*
 * Builds and runs the dialog that edits one station record. The constructor lays out a StationForm
 * plus read-only facts (number, volume, last played, play count). For standard stations it
 * disables the address, picture and descriptive fields, and it fills the form from the Station
 * copy kept in m_station. Saving checks rating and volume, writes the form's values through
 * StationDatabase::updateStation under that station's number, then hands an updated copy to the
 * saved hook before closing. Deleting overwrites every field of the record with empty or default
 * values and asks the list to refill. After a failed write the dialog stays open and shows the
 * database's failure text.
 */
#include "frmBearbeiten.h"

#include "DialogPlacement.h"
#include "MessageBox.h"
#include "StationDatabase.h"
#include "StationForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Fact fields are both read-only and disabled, so they take neither edits nor keyboard focus.
QLineEdit *display(QWidget *parent, const char *name, const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setEnabled(false); // display only
    return edit;
}
} // namespace

// Reorders by fixed positions: characters 8–9 become the day, 5–6 the month, 0–3 the year, and the
// last eight the time. A text shorter than 19 characters, or without dots at positions 4 and 7, is
// returned as stored.
QString frmBearbeiten::zuletztForDisplay(const QString &stored)
{
    if (stored.size() < 19 || stored.at(4) != u'.' || stored.at(7) != u'.')
        return stored;
    return stored.mid(8, 2) + u'.' + stored.mid(5, 2) + u'.' + stored.left(4) + u' '
            + stored.right(8);
}

frmBearbeiten::frmBearbeiten(QWidget *mainWindow, StationDatabase &db, const Station &station,
        const SelectorPictures &pictures, const Places &places, Hooks hooks)
    : QDialog(mainWindow)
    , m_main(mainWindow)
    , m_db(db)
    , m_station(station)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"frmBearbeiten"_s);
    setWindowTitle(u"Eigenschaften des Radiosenders bearbeiten"_s);
    setWindowModality(Qt::ApplicationModal); // the main window takes no input meanwhile
    m_form = new StationForm(pictures, { places.dataFolder, places.fallbackPicture }, this);
    m_Label1 = display(this, "Label1", QString::number(station.Nr));
    // The volume is shown rounded to a whole percent; Command1_Click parses this text back and
    // stores it, so the saved volume is this whole number.
    m_txtAbsenkung = display(this, "txtAbsenkung", QString::number(qRound(station.Absenkung)));
    m_txtAbsenkung->setAccessibleName(u"Channel-Vol in Prozent"_s);
    m_txtZuletzt = display(this, "txtZuletzt", zuletztForDisplay(station.zuletzt));
    m_txtCounter = display(this, "txtCounter", QString::number(station.Counter));
    m_imgUser = new QLabel(u"Standard-Sender"_s, this);
    m_imgUser->setObjectName(u"imgUser"_s);
    m_imgUser->setToolTip(u"Standard-Sender: Schreibrechte eingeschränkt"_s);
    m_imgAdmin = new QLabel(u"Eigener Sender"_s, this);
    m_imgAdmin->setObjectName(u"imgAdmin"_s);
    m_imgAdmin->setToolTip(u"Eigener Sender: Schreibrechte uneingeschränkt"_s);
    m_Command1 = new QPushButton(u"Speichern"_s, this);
    m_Command1->setObjectName(u"Command1"_s);
    m_Command1->setToolTip(u"Eigenschaften speichern"_s);
    m_btnLoeschen = new QPushButton(u"Löschen"_s, this);
    m_btnLoeschen->setObjectName(u"btnLoeschen"_s);
    m_btnLoeschen->setToolTip(u"Sender löschen"_s);
    m_MyButton1 = new QPushButton(u"Abbrechen"_s, this);
    m_MyButton1->setObjectName(u"MyButton1"_s);

    auto *facts = new QFormLayout;
    facts->addRow(u"Datensatz-Nr:"_s, m_Label1);
    auto *volume = new QHBoxLayout;
    volume->addWidget(m_txtAbsenkung);
    volume->addWidget(new QLabel(u"%"_s, this));
    facts->addRow(u"Channel-Vol:"_s, volume);
    facts->addRow(u"Zuletzt gespielt:"_s, m_txtZuletzt);
    facts->addRow(u"Abspiel-Zähler:"_s, m_txtCounter);
    auto *modeRow = new QHBoxLayout;
    modeRow->addWidget(m_imgUser);
    modeRow->addWidget(m_imgAdmin);
    modeRow->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnLoeschen);
    buttons->addStretch();
    buttons->addWidget(m_Command1);
    buttons->addWidget(m_MyButton1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(modeRow);
    layout->addWidget(m_form);
    layout->addLayout(facts);
    layout->addLayout(buttons);

    // A catalogue station may change favourite, rating and comment only.
    const bool own = !station.standard;
    for (QWidget *w : std::initializer_list<QWidget *> { m_form->txtSendername, m_form->txtBitrate,
                 m_form->txtOrt, m_form->txtSenderLink, m_form->cboLand, m_form->cboSprache,
                 m_form->txtSenderurl, m_form->txtSenderBild })
        w->setEnabled(own);
    // Every genre box follows the same own-station rule as the fields above.
    for (QComboBox *box : m_form->cboGenre)
        box->setEnabled(own);
    m_form->setAddressAndPictureVisible(own);
    m_form->btnBild->setVisible(own);
    m_form->btnPictureGo->setVisible(own);
    // Deleting is offered only for own stations, because it empties the record's slot.
    m_btnLoeschen->setEnabled(own);
    m_imgUser->setVisible(!own);
    m_imgAdmin->setVisible(own);
    m_form->fill(station);

    // Its size before it is shown: without a window manager nobody else gives it one.
    adjustSize();

    connect(m_Command1, &QPushButton::clicked, this, &frmBearbeiten::Command1_Click);
    connect(m_btnLoeschen, &QPushButton::clicked, this, &frmBearbeiten::btnLoeschen_Click);
    // Cancel only rejects: nothing has been written, so no hook runs.
    connect(m_MyButton1, &QPushButton::clicked, this, &QDialog::reject);
}

void frmBearbeiten::showEvent(QShowEvent *event)
{
    // Centred over the main window before the base class shows it, so it appears in place; the
    // picture preview starts only once the dialog is visible.
    centreOver(this, m_main);
    QDialog::showEvent(event);
    m_form->showFirstPreview(false);
}

void frmBearbeiten::Command1_Click()
{
    // The rating is checked before the volume, and both before anything is written, so an invalid
    // value leaves the database untouched. Only the rating error moves focus, since the volume
    // field is disabled.
    const std::optional<int> rating = m_form->rating();
    bool volumeOk = false;
    const int volume = m_txtAbsenkung->text().trimmed().toInt(&volumeOk);
    if (!rating) {
        MsgBox(u"Die Bewertung muss eine ganze Zahl von 0 bis 5 sein."_s, MessageBox::kExclamation,
                u"Fehler!"_s);
        m_form->txtBewertung->setFocus();
        return;
    }
    if (!volumeOk) {
        MsgBox(u"Die Lautstärke des Senders muss eine ganze Zahl sein."_s, MessageBox::kExclamation,
                u"Fehler!"_s);
        return;
    }
    // The form supplies its field values for the checked rating; the volume is added here because
    // it lives outside the form.
    QList<StationDatabase::FieldValue> values = m_form->fieldValues(*rating);
    values.append({ StationDatabase::Field::Absenkung, volume });
    // After a failed write the dialog stays open with the database's reason, and the saved hook is
    // not called.
    if (!m_db.updateStation(m_station.Nr, values)) {
        MsgBox(u"Die Änderungen konnten nicht gespeichert werden: "_s + m_db.failureText(),
                MessageBox::kExclamation, u"Fehler!"_s);
        return;
    }
    // The current record as the list and the window see it from now on.
    Station s = m_station;
    s.SenderName = m_form->txtSendername->text();
    s.SenderUrl = m_form->txtSenderurl->text();
    s.SenderLink = m_form->txtSenderLink->text();
    s.SenderBild = m_form->txtSenderBild->text();
    s.Bitrate = m_form->txtBitrate->text();
    s.bewertung = *rating;
    s.Sprache = m_form->spracheCode();
    s.Land = m_form->landCode();
    s.Ort = m_form->txtOrt->text();
    s.Genre = m_form->genreText();
    s.beschreibung = m_form->txtBeschreibung->text();
    s.Favorit = m_form->favorit();
    s.Absenkung = float(volume);
    // The hook receives the new record before accept() closes the dialog.
    m_hooks.saved(s);
    accept();
}

void frmBearbeiten::btnLoeschen_Click()
{
    // Only an explicit No cancels; any other answer goes on to the deletion.
    if (MsgBox(u"Diesen eigenen Radiosender wirklich endgültig löschen?"_s,
                MessageBox::kYesNoQuestion, u"Löschen!"_s)
            == MessageBox::kNo)
        return;
    using F = StationDatabase::Field;
    const QString empty = u""_s;
    // No row is removed. Every field under the same number is overwritten with an empty text, 0,
    // false or volume 50, which leaves the slot free for a new station.
    if (!m_db.updateStation(m_station.Nr,
                { { F::bewertung, 0 }, { F::Absenkung, 50 }, { F::Genre, empty },
                        { F::SenderName, empty }, { F::SenderUrl, empty }, { F::Land, empty },
                        { F::Ort, empty }, { F::SenderLink, empty }, { F::SenderBild, empty },
                        { F::Sprache, empty }, { F::beschreibung, empty }, { F::Bitrate, empty },
                        { F::zuletzt, empty }, { F::Favorit, false }, { F::Counter, 0 } })) {
        MsgBox(u"Der Radiosender konnte nicht gelöscht werden: "_s + m_db.failureText(),
                MessageBox::kExclamation, u"Fehler!"_s);
        return;
    }
    // The saved hook is not used because no station is left to show; the whole list is rebuilt
    // instead.
    m_hooks.refillList();
    accept();
}
