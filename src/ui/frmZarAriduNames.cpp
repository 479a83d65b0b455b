// What screen readers call the main window's controls: the caption a sighted user reads
// on the skin or in the tooltip, and what the name does not say as the description,
// with the control's key.
#include "AccessibleWidgets.h"
#include "BufferGauge.h"
#include "ClockFace.h"
#include "KeyboardAccess.h"
#include "Knob.h"
#include "LevelMeter.h"
#include "frmZarAridu.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// Sets the accessible name and builds the description from the given text and the key hint joined
// by ". ": with the description "Beendet Kestrune" and a hint "X" it becomes "Beendet Kestrune.
// Taste: X", with only the hint "Taste: X".
void name(QWidget *w, const QString &accessibleName, const QString &description = {})
{
    w->setAccessibleName(accessibleName);
    // The hint is read once at this call, so a key given to the widget later does not reach its
    // description.
    const QString key = KeyboardAccess::keyHint(w);
    QString text = description;
    if (!key.isEmpty())
        text += (text.isEmpty() ? QString() : u". "_s) + u"Taste: "_s + key;
    // With neither text nor key the description is left as it was, not cleared.
    if (!text.isEmpty())
        w->setAccessibleDescription(text);
}

} // namespace

// Gives every control of the main window its screen reader name and description. It dereferences
// the fields that buildControls sets, so it must run after that.
void frmZarAridu::nameControls()
{
    using AccessibleWidgets::setCaption;
    setAccessibleName(u"Kestrune"_s);

    // The display: read as "caption: text".
    setCaption(m_lblName, u"Sender"_s);
    setCaption(m_lblSong, u"Titel"_s);
    setCaption(m_lblBPS, u"Bitrate"_s);
    setCaption(m_lblGenre, u"Genre"_s);
    setCaption(m_lblOrt, u"Ort"_s);
    setCaption(m_lblZeit, u"Uhrzeit"_s);
    setCaption(m_lblDatum, u"Datum"_s);
    setCaption(m_lblProgress, u"Puffer"_s);
    setCaption(m_ProgressBar1, u"Puffer"_s);
    setCaption(m_picVUMeter[0], u"Pegel links"_s);
    setCaption(m_picVUMeter[1], u"Pegel rechts"_s);
    // The images only get a name here: no key hint is looked up for them.
    m_imgLand->setAccessibleName(u"Flagge des Landes"_s);
    m_imgSprache->setAccessibleName(u"Flagge der Sprache"_s);
    m_Image1->setAccessibleName(u"Senderbild"_s);

    name(m_MyButton8, u"Transparente Ansicht"_s,
            u"Schaltet die durchsichtigen Ränder des Fensters ein und aus"_s);
    name(m_MyButton7, u"Hilfe"_s, u"Öffnet die Hilfe im Browser"_s);
    name(m_MyButton6, u"Info"_s, u"Zeigt Version und Hinweise"_s);
    name(m_Command4, u"Minimieren"_s);
    name(m_Command2, u"Schließen"_s, u"Beendet Kestrune"_s);

    name(m_MyButton2, u"Wiedergabe"_s, u"Spielt den markierten Sender"_s);
    name(m_btnStop, u"Stopp"_s, u"Beendet die Wiedergabe"_s);
    name(m_btnRecord, u"Aufnahme"_s, u"Nimmt den laufenden Sender titelweise auf"_s);
    name(m_btnFavorit, u"Favorit"_s,
            u"Markierten Sender zu den Favoriten hinzufügen oder entfernen"_s);
    name(m_Command1, u"Booster"_s, u"Hebt Bässe und Höhen an"_s);
    name(m_btnWeb, u"Website"_s, u"Öffnet die Website des Senders im Browser"_s);
    name(m_btnExplorer, u"Aufnahme-Ordner"_s, u"Öffnet den Ordner mit den Aufnahmen"_s);
    name(m_Knob1, u"Vol. Gesamt"_s, u"Lautstärke von Kestrune"_s);
    name(m_Knob2, u"Vol. Channel"_s, u"Lautstärke dieses Senders, wird für ihn gespeichert"_s);
    // The buddy links each percentage label to its knob in Qt's accessibility and shortcut
    // handling.
    m_lblVol->setBuddy(m_Knob1);
    m_lblVolChan->setBuddy(m_Knob2);
    setCaption(m_lblVol, u"Vol. Gesamt"_s);
    setCaption(m_lblVolChan, u"Vol. Channel"_s);

    // Buttons are counted from 1 in their names, so m_btnMemo[0] is "Festsender 1 – nicht belegt".
    for (int k = 0; k < 6; ++k)
        name(m_btnMemo[k], u"Festsender "_s + QString::number(k + 1) + u" – nicht belegt"_s,
                u"Spielt den gespeicherten Sender"_s);
    name(m_btnFestsender, u"Festsender festlegen"_s,
            u"Legt den markierten Sender auf eine Festsendertaste"_s);
    name(m_MyButton3, u"Senderliste aktualisieren"_s, u"Lädt die neue Senderliste vom Server"_s);
    name(m_btnMekzettel, u"Merkzettel"_s, u"Öffnet den Merkzettel mit den notierten Titeln"_s);
    name(m_MyButton4, u"Eigenen Sender hinzufügen"_s);
    name(m_MyButton5, u"Sender bearbeiten"_s, u"Bearbeitet oder löscht den markierten Sender"_s);

    name(m_txtSuche, u"Suche"_s,
            u"Sucht beim Tippen in Name, Genre, Ort und Beschreibung; Eingabetaste führt zur Liste"_s);
    name(m_cboFiltern, u"Filtern"_s);
    name(m_cboGenre, u"Genre"_s);
    name(m_cboLand, u"Land"_s);
    name(m_cboSortieren, u"Sortieren"_s);
    // The selectors' text parts take the focus for them.
    for (QComboBox *box : { m_cboFiltern, m_cboGenre, m_cboLand, m_cboSortieren })
        box->lineEdit()->setAccessibleName(box->accessibleName());
    name(m_txtCount, u"Anzahl gefundener Sender"_s);
    name(m_ListView1, u"Senderliste"_s,
            u"Eingabetaste oder Leertaste spielt den markierten Sender"_s);
    name(m_btnRunter, u"Liste vergrößern"_s);
}
