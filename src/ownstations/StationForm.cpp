/*
 * Builds the station editing form. fill moves a Station into the widgets, and fieldValues reads
 * them back as database field values, normalising genres, bitrate and codes on the way. The
 * preview takes one of two paths. Local files load at once. Web pictures go to
 * StationPictureLoader with a fresh token, and pictureFetched drops every answer whose token is
 * not the one wanted last. Each path that finishes a check or preview emits pictureSettled. The
 * file chooser is shared static state that setFileChooser can replace.
 */
#include "StationForm.h"

#include "CodeSelectors.h"
#include "FileUtil.h"
#include "GenreVocabulary.h"
#include "MessageBox.h"
#include "StationPicture.h"
#include "StationPictureLoader.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
// genreText cuts the joined genres to this many characters.
constexpr qsizetype kMaxGenreText = 50;

StationForm::FileChooser &fileChooser()
{
    // Empty by default, so btnBild_Click opens QFileDialog unless setFileChooser installed a
    // chooser.
    static StationForm::FileChooser chooser;
    return chooser;
}

QLineEdit *field(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QComboBox *dropDown(QWidget *parent, const char *name, const QStringList &items, bool editable)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(editable);
    box->addItems(items);
    box->setMaxVisibleItems(20);
    return box;
}

// A row of a field with something beside it (unit or buttons).
QWidget *row(QWidget *parent, std::initializer_list<QWidget *> widgets)
{
    auto *w = new QWidget(parent);
    auto *l = new QHBoxLayout(w);
    // Zero margins let the row line up with rows holding a single field.
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget *x : widgets)
        l->addWidget(x);
    return w;
}
} // namespace

StationForm::StationForm(const SelectorPictures &pictures, const Places &places, QWidget *parent)
    : QWidget(parent)
    , m_places(places)
{
    txtSendername = field(this, "txtSendername");
    txtSenderurl = field(this, "txtSenderurl");
    txtBitrate = field(this, "txtBitrate");
    txtOrt = field(this, "txtOrt");
    txtBeschreibung = field(this, "txtBeschreibung");
    txtSenderLink = field(this, "txtSenderLink");
    txtSenderBild = field(this, "txtSenderBild");
    cboFavorit = dropDown(this, "cboFavorit", { u"ja"_s, u"nein"_s }, false);
    cboFavorit->setCurrentText(u"nein"_s);
    txtBewertung = dropDown(
            this, "txtBewertung", { u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s }, true);
    txtBewertung->setToolTip(u"0=sehr schlecht,  5-hervorragend"_s);
    txtBewertung->setCurrentText(u"0"_s);
    // Every genre of the vocabulary, and the empty piece for "none".
    const QStringList genres = GenreVocabulary::names() + QStringList { QString() };
    for (int i = 0; i < 4; ++i) {
        // All four boxes share one list; the object name is changed right after to cboGenre0 to
        // cboGenre3 so each can be told apart.
        cboGenre[i] = dropDown(this, "cboGenre", genres, true);
        cboGenre[i]->setObjectName(u"cboGenre"_s + QString::number(i));
        cboGenre[i]->setCurrentText(QString());
    }
    cboLand = new QComboBox(this);
    cboLand->setObjectName(u"cboLand"_s);
    FillCountrySelector(cboLand, pictures);
    cboSprache = new QComboBox(this);
    cboSprache->setObjectName(u"cboSprache"_s);
    FillLanguageSelector(cboSprache, pictures);
    Image1 = new QLabel(this);
    Image1->setObjectName(u"Image1"_s);
    Image1->setFixedSize(100, 100);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setFrameShape(QFrame::StyledPanel);
    btnBild = new QToolButton(this);
    btnBild->setObjectName(u"btnBild"_s);
    btnBild->setText(u"…"_s);
    btnBild->setToolTip(u"Bilddatei öffnen (opt. 100x100 px)"_s);
    btnPictureGo = new QToolButton(this);
    btnPictureGo->setObjectName(u"btnPictureGo"_s);
    btnPictureGo->setText(u"Prüfen"_s);
    btnPictureGo->setToolTip(u"Bilddatei prüfen"_s);
    // Fields that share their form row with something else: their caption labels the
    // row, so screen readers get the field's name here.
    txtBitrate->setAccessibleName(u"Bitrate in kbps"_s);
    txtSenderBild->setAccessibleName(u"Sender-Bild"_s);
    btnBild->setAccessibleName(u"Bilddatei öffnen"_s);
    Image1->setAccessibleName(u"Vorschau des Senderbilds"_s);

    auto *form = new QFormLayout;
    m_formLayout = form;
    form->addRow(u"Sender-Name:"_s, txtSendername);
    form->addRow(u"Sender-URL:"_s, txtSenderurl);
    form->addRow(u"Favorit:"_s, cboFavorit);
    form->addRow(u"Bewertung:"_s, txtBewertung);
    form->addRow(u"Bitrate:"_s, row(this, { txtBitrate, new QLabel(u"kbps"_s, this) }));
    for (int i = 0; i < 4; ++i)
        form->addRow(u"Genre"_s + QString::number(i + 1) + u':', cboGenre[i]);
    form->addRow(u"Ort:"_s, txtOrt);
    form->addRow(u"Kommentar:"_s, txtBeschreibung);
    form->addRow(u"Sender-Link:"_s, txtSenderLink);
    // Kept so setAddressAndPictureVisible can hide the whole picture row.
    m_pictureRow = row(this, { txtSenderBild, btnBild, btnPictureGo });
    form->addRow(u"Sender-Bild:"_s, m_pictureRow);
    form->addRow(u"Land:"_s, cboLand);
    form->addRow(u"Sprache:"_s, cboSprache);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(form, 0, 0);
    grid->addWidget(Image1, 0, 1, Qt::AlignTop);

    connect(btnBild, &QToolButton::clicked, this, &StationForm::btnBild_Click);
    connect(btnPictureGo, &QToolButton::clicked, this, &StationForm::btnPictureGo_Click);
    // Pictures come on workers: a picture server that never answers keeps nothing
    // waiting, and the loader ends its downloads when the dialog goes.
    m_loader = new StationPictureLoader(this);
    connect(m_loader, &StationPictureLoader::fetched, this, &StationForm::pictureFetched);
}

void StationForm::fill(const Station &station)
{
    // "Rock, Pop" fills the first two boxes with "Rock" and "Pop" and empties the other two. Parts
    // beyond the fourth are ignored.
    const QStringList parts = station.Genre.split(u',');
    for (int i = 0; i < 4; ++i)
        cboGenre[i]->setCurrentText(i < parts.size() ? parts.at(i).trimmed() : QString());
    txtSendername->setText(station.SenderName);
    txtSenderurl->setText(station.SenderUrl);
    txtOrt->setText(station.Ort);
    txtSenderLink->setText(station.SenderLink);
    txtSenderBild->setText(station.SenderBild);
    txtBeschreibung->setText(station.beschreibung);
    txtBitrate->setText(station.Bitrate);
    // The items are 0 to 5 in order, so the index equals the rating; 7 is clamped to 5 and -2 to
    // 0.
    txtBewertung->setCurrentIndex(qBound(0, station.bewertung, 5));
    // Only a three-letter value is looked up; any other value selects the neutral entry.
    cboLand->setCurrentText(station.Land.size() == 3 ? station.Land : u"Land"_s);
    cboSprache->setCurrentText(station.Sprache.size() == 3 ? station.Sprache : u"Sprache"_s);
    cboFavorit->setCurrentText(station.Favorit ? u"ja"_s : u"nein"_s);
}

QString StationForm::genreText() const
{
    QStringList parts;
    for (const QComboBox *box : cboGenre)
        parts << box->currentText().trimmed();
    // Empty boxes keep their place: "Rock", "Pop", "", "" give "Rock,Pop,,", then the text is cut
    // to 50 characters.
    return parts.join(u',').left(kMaxGenreText);
}

QString StationForm::storedBitrate(const QString &typed)
{
    // Two characters get a leading zero ("64" becomes "064"); "128", "5" and "" stay as typed.
    return typed.size() == 2 ? u'0' + typed : typed;
}

QString StationForm::landCode() const
{
    const QString text = cboLand->currentText();
    // The neutral entry "Land" has four letters, so it is stored as "?"; spracheCode does the same
    // for "Sprache".
    return text.size() == 3 ? text : u"?"_s;
}

QString StationForm::spracheCode() const
{
    const QString text = cboSprache->currentText();
    return text.size() == 3 ? text : u"?"_s;
}

bool StationForm::favorit() const
{
    return cboFavorit->currentText() == u"ja";
}

std::optional<int> StationForm::rating() const
{
    bool ok = false;
    // Typed text is accepted as long as it parses and lies in 0 to 5; "6" or "x" give nullopt.
    const int value = txtBewertung->currentText().trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 5)
        return std::nullopt;
    return value;
}

QList<StationDatabase::FieldValue> StationForm::fieldValues(int rating) const
{
    using F = StationDatabase::Field;
    return { { F::SenderName, txtSendername->text() }, { F::SenderUrl, txtSenderurl->text() },
        { F::SenderLink, txtSenderLink->text() }, { F::SenderBild, txtSenderBild->text() },
        { F::Bitrate, storedBitrate(txtBitrate->text()) }, { F::bewertung, rating },
        { F::Sprache, spracheCode() }, { F::Land, landCode() }, { F::Ort, txtOrt->text() },
        { F::Genre, genreText() }, { F::beschreibung, txtBeschreibung->text() },
        { F::Favorit, favorit() } };
}

void StationForm::setPreview(const QImage &image)
{
    // The image is scaled to the label's size with its aspect ratio kept; a null image clears the
    // preview.
    Image1->setPixmap(image.isNull() ? QPixmap()
                                     : QPixmap::fromImage(image.scaled(Image1->size(),
                                             Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void StationForm::showCheckedPicture(const QString &file)
{
    QString error;
    // Any error text gives a message, and the field's text is selected for correction. The preview
    // shows whatever image came back, or nothing.
    const std::optional<QImage> image = LoadPictureFile(file, &error);
    setPreview(image.value_or(QImage()));
    if (!error.isEmpty()) {
        MsgBox(error, MessageBox::kExclamation, u"Fehler beim Einlesen der Bilddatei!"_s);
        txtSenderBild->setFocus();
        txtSenderBild->selectAll();
    }
}

void StationForm::pictureCheck()
{
    const QString source = txtSenderBild->text();
    if (isWebPicture(source)) {
        loadWebPicture(source, true);
        return;
    }
    // Clearing the wanted token makes pictureFetched drop the answer of a web load still running.
    m_pictureWanted = 0; // a local file replaces what was loading
    showCheckedPicture(source);
    emit pictureSettled();
}

void StationForm::loadWebPicture(const QString &source, bool check)
{
    // Each load gets a new token. If loads 4 and 5 were started, an answer for 4 arriving later is
    // dropped.
    m_pictureWanted = ++m_pictureToken;
    m_pictureCheck = check;
    m_pictureSource = source;
    m_loader->fetch(source, m_pictureWanted);
}

void StationForm::pictureFetched(quint64 token, const QByteArray &bytes, bool ok)
{
    if (token != m_pictureWanted)
        return; // asked for something else meanwhile
    m_pictureWanted = 0;
    // The picture is used only when the download succeeded and was saved to the data folder; it is
    // then read back from that file.
    const bool stored = ok && storeFetchedPicture(bytes, m_places.dataFolder);
    // A check reports errors in a message box. A plain preview shows the fallback picture instead,
    // silently.
    if (m_pictureCheck) {
        // Nothing came: the text is read as a file name, whose error says what is wrong.
        showCheckedPicture(stored ? fetchedPicturePath(m_places.dataFolder) : m_pictureSource);
    } else {
        QString ignored;
        const std::optional<QImage> image = stored
                ? LoadPictureFile(fetchedPicturePath(m_places.dataFolder), &ignored)
                : std::nullopt;
        if (image && !image->isNull())
            setPreview(*image);
        else
            showFallback();
    }
    emit pictureSettled();
}

void StationForm::showFallback()
{
    QString ignored;
    setPreview(LoadPictureFile(m_places.fallbackPicture, &ignored).value_or(QImage()));
}

void StationForm::btnPictureGo_Click()
{
    // Text shorter than six characters is refused before any file or web load.
    if (txtSenderBild->text().size() < 6) {
        MsgBox(u"Bitte geben Sie einen gültigen Pfad bzw. eine gültige URL zur Bilddatei ein."_s,
                MessageBox::kExclamation, u"Fehler beim Einlesen der Bilddatei!"_s);
        txtSenderBild->setFocus();
        txtSenderBild->selectAll();
        return;
    }
    pictureCheck();
}

void StationForm::btnBild_Click()
{
    QString file;
    if (fileChooser()) {
        file = fileChooser()();
    } else {
        QStringList patterns;
        // The filter lists each supported ending with a leading *.
        for (const QString &ending : supportedPictureEndings())
            patterns << u'*' + ending;
        file = QFileDialog::getOpenFileName(this, u"Bild-Datei hinzufügen"_s,
                StartFolder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)),
                u"Bilddateien ("_s + patterns.join(u' ') + u')');
    }
    // Cancelling gives an empty name, which leaves the field unchanged.
    if (file.isEmpty())
        return;
    txtSenderBild->setText(file);
    pictureCheck();
}

void StationForm::showFirstPreview(bool onlyFetched)
{
    // Only the first call shows a preview; m_previewShown is never reset in this file.
    if (m_previewShown)
        return;
    m_previewShown = true;
    showPreview(onlyFetched);
}

void StationForm::showPreview(bool onlyFetched)
{
    const QString source = txtSenderBild->text();
    if (isWebPicture(source)) {
        showFallback(); // until the picture has come, as the detail panel does
        loadWebPicture(source, false);
        return;
    }
    m_pictureWanted = 0;
    // With onlyFetched, a local source is not read; the fallback is shown instead.
    if (onlyFetched)
        showFallback();
    else
        setPreview(previewPicture(source, m_places.dataFolder, m_places.fallbackPicture));
    emit pictureSettled();
}

void StationForm::setAddressAndPictureVisible(bool visible)
{
    // setRowVisible hides the field together with its caption.
    m_formLayout->setRowVisible(txtSenderurl, visible);
    m_formLayout->setRowVisible(m_pictureRow, visible);
}

void StationForm::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}
