// The main window's controls, placed where the skin draws their homes.
#include "BufferGauge.h"
#include "FitLabel.h"
#include "Knob.h"
#include "LevelMeter.h"
#include "Pictures.h"
#include "SkinLayout.h"
#include "TitleHighlight.h"
#include "frmZarAridu.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// The pointSize argument is passed to setPixelSize, so it is a size in pixels: 22 gives a font 22
// pixels high whatever the screen's resolution. A caller that needs a QLabel subclass passes it in
// as label, and that label then gets the same settings as a new one.
QLabel *displayLabel(QWidget *parent, const char *name, const QRect &rect, const QString &text,
        int pointSize, bool bold = false, QLabel *label = nullptr)
{
    // Only the text differs between the two branches: a passed label keeps whatever its own
    // constructor set, then gets its name, format, geometry, font and style overwritten below like
    // a new one.
    if (label) {
        label->setText(text);
    } else {
        label = new QLabel(text, parent);
    }
    label->setObjectName(QString::fromLatin1(name));
    // Servers and the list write these texts: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(rect);
    // The widget's font is copied, changed and set back, so a FitLabel keeps any other font
    // settings and only size and weight change.
    QFont f = label->font();
    f.setPixelSize(pointSize);
    f.setBold(bold);
    label->setFont(f);
    // Light grey text on a transparent background lets the skin show through; a caller can set
    // another style afterwards, as Label4 does.
    label->setStyleSheet(u"color: #E0E0E0; background: transparent;"_s);
    return label;
}

// The icon side is the shorter side of the rectangle minus 8, so a 40 by 32 rectangle gives a 24
// by 24 icon, drawn through svgPixmap with the factor 2.0. An empty icon path leaves the button
// without an icon, as for the preset buttons.
QToolButton *skinButton(QWidget *parent, const char *name, const QRect &rect, const QString &icon,
        const QString &toolTip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(rect);
    const int side = qMin(rect.width(), rect.height()) - 8;
    if (!icon.isEmpty()) {
        b->setIcon(QIcon(svgPixmap(icon, QSize(side, side), 2.0)));
        b->setIconSize(QSize(side, side));
    }
    b->setToolTip(toolTip);
    // With NoFocus a click on the button leaves the keyboard focus where it was, for example in
    // the list or the search field.
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Creates a combo box whose line edit is read-only, so the user only picks entries while code can
// still put a text into the edit that is not one of them.
QComboBox *selector(QWidget *parent, const char *name, const QRect &rect, const QString &toolTip)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(rect);
    // A pick list that can still show a neutral text that is no entry ("Genre").
    box->setEditable(true);
    box->lineEdit()->setReadOnly(true);
    // NoInsert keeps the entries to those that code adds.
    box->setInsertPolicy(QComboBox::NoInsert);
    // Longer lists scroll after 20 visible entries.
    box->setMaxVisibleItems(20);
    box->setToolTip(toolTip);
    return box;
}

} // namespace

// Creates each control of the main window as a child at its rectangle from SkinLayout and sets its
// start text, icon and state. Every m_ pointer is set here, so this must run before nameControls
// or anything else that uses them.
void frmZarAridu::buildControls()
{
    namespace L = SkinLayout;
    // Display.
    m_lblName = displayLabel(this, "lblName", L::lblName, u"Keine Wiedergabe"_s, 22, true,
            new FitLabel(QString(), 22, 13, this));
    // The FitLabel made in the call above is the one displayLabel styles and returns, so m_lblName
    // is that FitLabel with the 22-pixel bold font.
    m_lblName->setToolTip(u"Sender-Name"_s);
    m_lblSong = displayLabel(this, "lblSong", L::lblSong,
            u"Die Wiedergabe durch Klick auf den Button \"Wiedergabe\" starten"_s, 14);
    m_lblSong->setToolTip(u"Mit Rechtsklick Titelname - Interpret in den Merkzettel kopieren"_s);
    // Two lines: the hint is longer than one, and so are many titles.
    m_lblSong->setWordWrap(true);
    m_lblSong->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Bitrate, genre and place start as "?" until other code writes them.
    m_lblBPS = displayLabel(this, "lblBPS", L::lblBPS, u"?"_s, 12);
    m_lblGenre = displayLabel(this, "lblGenre", L::lblGenre, u"?"_s, 12);
    m_lblOrt = displayLabel(this, "lblOrt", L::lblOrt, u"?"_s, 12);
    m_lblOrt->setToolTip(u"Ort des Senders"_s);
    // The clock faces are not built through displayLabel, so they get neither its stylesheet nor
    // its plain-text setting.
    m_lblZeit = new ClockFace(this, L::lblZeit, 24, true);
    m_lblZeit->setObjectName(u"lblZeit"_s);
    m_lblDatum = new ClockFace(this, L::lblDatum, 12, false);
    m_lblDatum->setObjectName(u"lblDatum"_s);
    // With mouse tracking these labels receive move events even when no button is pressed.
    for (QLabel *l : { m_lblName, m_lblSong, m_lblBPS, m_lblGenre, m_lblOrt })
        l->setMouseTracking(true);
    m_titleHighlight = new TitleHighlight(m_lblSong, { m_lblBPS, m_lblName }, this);

    // Index 0 is the left channel's meter and index 1 the right's, as the tooltips say.
    m_picVUMeter[0] = new LevelMeter(this);
    m_picVUMeter[0]->setObjectName(u"picVUMeter0"_s);
    m_picVUMeter[0]->setGeometry(L::picVUMeter0);
    m_picVUMeter[0]->setToolTip(u"Pegel links"_s);
    m_picVUMeter[1] = new LevelMeter(this);
    m_picVUMeter[1]->setObjectName(u"picVUMeter1"_s);
    m_picVUMeter[1]->setGeometry(L::picVUMeter1);
    m_picVUMeter[1]->setToolTip(u"Pegel rechts"_s);
    m_ProgressBar1 = new BufferGauge(this);
    m_ProgressBar1->setObjectName(u"ProgressBar1"_s);
    m_ProgressBar1->setGeometry(L::ProgressBar1);
    m_ProgressBar1->setToolTip(u"Puffer"_s);
    m_lblProgress = new ClockFace(this, L::lblProgress, 11, false, Qt::AlignLeft);
    m_lblProgress->setObjectName(u"lblProgress"_s);
    m_lblProgress->setText(u"0%"_s);
    m_Label4 = displayLabel(this, "Label4", L::Label4, u"Aufnahme"_s, 11);
    m_Label4->setAlignment(Qt::AlignCenter);
    // This grey overrides the light grey that displayLabel just set.
    m_Label4->setStyleSheet(u"color: #707070; background: transparent;"_s);

    // The two flag labels get no object name, unlike the other controls, so a lookup by name does
    // not find them.
    m_imgLand = new QLabel(this);
    m_imgLand->setGeometry(L::imgLand);
    m_imgSprache = new QLabel(this);
    m_imgSprache->setGeometry(L::imgSprache);
    m_Image1 = new QLabel(this);
    m_Image1->setObjectName(u"Image1"_s);
    m_Image1->setGeometry(L::Image1);
    m_Image1->setAlignment(Qt::AlignCenter);

    // Transport and functions.
    m_MyButton2 =
            skinButton(this, "MyButton2", L::MyButton2, u":/icons/play.svg"_s, u"Wiedergabe"_s);
    m_btnStop = skinButton(this, "btnStop", L::btnStop, u":/icons/stop.svg"_s, u"Stopp"_s);
    // The stop button takes the play button's rectangle instead of its own L::btnStop and starts
    // hidden, so at first only play shows in that spot.
    m_btnStop->setGeometry(m_MyButton2->geometry()); // exactly over the play button
    m_btnStop->hide();
    m_btnRecord =
            skinButton(this, "btnRecord", L::btnRecord, u":/icons/record.svg"_s, u"Aufnahme"_s);
    m_btnRecord->setEnabled(false);
    // Checkable, so the button's checked state tells whether it is on; it starts disabled.
    m_btnRecord->setCheckable(true);
    m_btnFavorit = skinButton(this, "btnFavorit", L::btnFavorit, u":/icons/favorite.svg"_s,
            u"Markierten Sender zu Favoriten hinzufügen"_s);
    m_Command1 = skinButton(this, "Command1", L::Command1, u":/icons/booster.svg"_s, u"Booster"_s);
    // 20 by 20 replaces the icon size that skinButton derived from the rectangle.
    m_Command1->setIconSize(QSize(20, 20));
    m_Command1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_Command1->setEnabled(false);
    m_btnWeb = skinButton(
            this, "btnWeb", L::btnWeb, u":/icons/web.svg"_s, u"Zur Website dieses Senders"_s);
    m_btnExplorer = skinButton(this, "btnExplorer", L::btnExplorer, u":/icons/folder.svg"_s,
            u"Aufnahme-Ordner öffnen"_s);
    m_Command2 = skinButton(this, "Command2", L::Command2, u":/icons/close.svg"_s, u"Schließen"_s);
    m_Command4 =
            skinButton(this, "Command4", L::Command4, u":/icons/minimize.svg"_s, u"minimieren"_s);
    m_MyButton8 = skinButton(
            this, "MyButton8", L::MyButton8, u":/icons/view.svg"_s, u"Ansicht nicht transparent"_s);
    m_MyButton8->setCheckable(true);
    // Starts checked, so the view starts in its checked state.
    m_MyButton8->setChecked(true);
    m_MyButton7 = skinButton(
            this, "MyButton7", L::MyButton7, u":/icons/help.svg"_s, u"Kestrune Hilfe im Web"_s);
    m_MyButton6 = skinButton(this, "MyButton6", L::MyButton6, u":/icons/info.svg"_s, u"Info"_s);
    m_MyButton3 = skinButton(this, "MyButton3", L::MyButton3, u":/icons/list_update.svg"_s,
            u"Senderliste aktualisieren"_s);
    m_btnMekzettel = skinButton(
            this, "btnMekzettel", L::btnMekzettel, u":/icons/memo.svg"_s, u"Merkzettel öffnen"_s);
    m_MyButton4 = skinButton(this, "MyButton4", L::MyButton4, u":/icons/add_station.svg"_s,
            u"Eigenen Radiosender hinzufügen"_s);
    m_MyButton5 = skinButton(this, "MyButton5", L::MyButton5, u":/icons/edit_station.svg"_s,
            u"Markierten Sender bearbeiten"_s);
    m_btnFestsender = skinButton(this, "btnFestsender", L::btnFestsender, u":/icons/preset.svg"_s,
            u"Markierten Sender als Festsender festlegen"_s);
    // The array's order gives the buttons' order: memo[0] is L::btnMemo1, and so on.
    const QRect memo[6] = { L::btnMemo1, L::btnMemo2, L::btnMemo3, L::btnMemo4, L::btnMemo5,
        L::btnMemo6 };
    for (int i = 0; i < 6; ++i) {
        // No icon is passed, so the button has none; the shared name "btnMemo" is replaced on the
        // next line with btnMemo1 to btnMemo6, counted from 1.
        m_btnMemo[i] = skinButton(this, "btnMemo", memo[i], QString(), u"Festsender"_s);
        m_btnMemo[i]->setObjectName(u"btnMemo"_s + QString::number(i + 1));
        // The digits are printed on the skin's faces.
        m_btnMemo[i]->setCheckable(true);
    }
    // Functions still to come are shown but not yet usable; the others enable theirs.
    for (QToolButton *b : { m_btnWeb, m_btnExplorer, m_MyButton7, m_MyButton6, m_MyButton3,
                 m_btnMekzettel, m_btnFestsender })
        b->setEnabled(false);
    // The six preset buttons start disabled too.
    for (QToolButton *b : m_btnMemo)
        b->setEnabled(false);

    m_Knob1 = new Knob(this);
    m_Knob1->setObjectName(u"Knob1"_s);
    m_Knob1->setGeometry(L::Knob1);
    m_Knob1->setToolTip(u"Vol. Gesamt"_s);
    m_Knob2 = new Knob(this);
    m_Knob2->setObjectName(u"Knob2"_s);
    m_Knob2->setGeometry(L::Knob2);
    m_Knob2->setToolTip(u"Vol. Channel"_s);
    // Knob2 starts at 50 to match lblVolChan's "50 %"; Knob1 keeps the value Knob's own
    // constructor gives it.
    m_Knob2->setValue(50);
    m_lblVol = displayLabel(this, "lblVol", L::lblVol, u"0 %"_s, 12);
    m_lblVolChan = displayLabel(this, "lblVolChan", L::lblVolChan, u"50 %"_s, 12);

    // The list and its selectors.
    m_cboFiltern = selector(this, "cboFiltern", L::cboFiltern, u"Filtern nach Auswahl"_s);
    m_cboGenre = selector(this, "cboGenre", L::cboGenre, u"Filtern nach Genre"_s);
    m_cboLand = selector(this, "cboLand", L::cboLand, u"Filtern nach Land"_s);
    m_cboSortieren = selector(this, "cboSortieren", L::cboSortieren, u"Sortieren nach Auswahl"_s);
    m_txtSuche = new QLineEdit(this);
    m_txtSuche->setObjectName(u"txtSuche"_s);
    m_txtSuche->setGeometry(L::txtSuche);
    m_txtSuche->setToolTip(u"Freie Text-Suche"_s);
    m_txtCount = new QLineEdit(this);
    m_txtCount->setObjectName(u"txtCount"_s);
    m_txtCount->setGeometry(L::txtCount);
    // Read-only and without focus, the count is output only.
    m_txtCount->setReadOnly(true);
    m_txtCount->setFocusPolicy(Qt::NoFocus);
    m_txtCount->setToolTip(u"Anzahl gefundener Sender"_s);

    m_ListView1 = new QTreeView(this);
    m_ListView1->setObjectName(u"ListView1"_s);
    // The list and its button start at the layout's Short rectangles.
    m_ListView1->setGeometry(L::ListView1Short);
    m_ListView1->setIconSize(QSize(16, 16));
    // PreventContextMenu also keeps the context-menu event from being passed on to the parent
    // window.
    m_ListView1->setContextMenuPolicy(Qt::PreventContextMenu);
    m_btnRunter = new QPushButton(this);
    m_btnRunter->setObjectName(u"btnRunter"_s);
    m_btnRunter->setGeometry(L::btnRunterShort);
    m_btnRunter->setFlat(true);
    m_btnRunter->setFocusPolicy(Qt::NoFocus);
    m_btnRunter->setProperty("Tag", u"0"_s);
    m_btnRunter->setToolTip(u"Liste vergrößern"_s);
}
