/*
 * Fills the flag, language and picture labels for the station being shown. Each ShowStationDetails
 * call increments m_token. A web picture is requested with that token, and pictureFetched drops
 * any answer whose token is no longer current, so a slow download cannot replace a later station's
 * picture. A missing, unreadable or null picture of either kind falls back to icon.png, and
 * pictureShown reports the file shown. setFolders must come first, because the fetched picture's
 * path and the fallback depend on it.
 */
#include "StationDetails.h"

#include "AppPaths.h"
#include "CountryCodes.h"
#include "StationPicture.h"
#include "StationPictureLoader.h"
#include "frmBilder.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>

using namespace Qt::StringLiterals;

StationDetails::StationDetails(const Controls &controls, const frmBilder &pictures, QObject *parent)
    : QObject(parent)
    , m_c(controls)
    , m_pictures(pictures)
    , m_loader(new StationPictureLoader(this))
{
    connect(m_loader, &StationPictureLoader::fetched, this, &StationDetails::pictureFetched);
}

void StationDetails::setFolders(const QString &dataFolder, const QString &programFolder)
{
    m_dataFolder = dataFolder;
    m_programFolder = programFolder;
}

QString StationDetails::fallbackPictureFile() const
{
    return findProgramFile(m_programFolder, u"icon.png"_s);
}

void StationDetails::showFallback()
{
    // An unreadable icon gives a null image, which showPicture turns into an empty pixmap.
    showPicture(QImageReader(fallbackPictureFile()).read());
    emit pictureShown(fallbackPictureFile());
}

void StationDetails::showPicture(const QImage &picture)
{
    // Scaled to the label, keeping the aspect ratio: a 200 x 100 picture in a 96 x 96 label
    // becomes 96 x 48.
    m_c.Image1->setPixmap(picture.isNull() ? QPixmap()
                                           : QPixmap::fromImage(picture.scaled(m_c.Image1->size(),
                                                   Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void StationDetails::ShowStationDetails(
        const QString &land, const QString &sprache, const QString &bild)
{
    // An index of 0 or less means an unknown country, and the label keeps its previous flag and
    // tooltip. The country table is indexed from 0, so flag 1 is entry 0.
    if (const int flag = CountryCodes::countryIndex(land); flag > 0) {
        m_flagIndex = flag;
        m_c.imgLand->setPixmap(m_pictures.imgLand(flag));
        m_c.imgLand->setToolTip(QStringView(CountryCodes::countries()[flag - 1].name).toString());
    }
    // Language indexes start at 0, and a negative one is unknown. The label shows the flag that
    // the language names through its flagIndex.
    if (const int lang = CountryCodes::languageIndex(sprache); lang >= 0) {
        const CountryCodes::Language &l = CountryCodes::languages()[lang];
        m_languageIndex = lang;
        m_c.imgSprache->setPixmap(m_pictures.imgLand(l.flagIndex));
        m_c.imgSprache->setToolTip(QStringView(l.name).toString());
    }
    // The token is also incremented for local pictures, which invalidates a web request still
    // pending for an earlier station.
    const quint64 token = ++m_token;
    if (isWebPicture(bild)) {
        showFallback(); // until the picture arrives
        m_loader->fetch(bild, token);
        return;
    }
    QString error;
    // Only a loaded, non-null picture is shown; anything else shows the fallback.
    const std::optional<QImage> own = LoadPictureFile(bild, &error);
    if (own && !own->isNull()) {
        showPicture(*own);
        // The reported path is the absolute form of the trimmed name.
        emit pictureShown(QFileInfo(bild.trimmed()).absoluteFilePath());
    } else {
        showFallback();
    }
}

void StationDetails::pictureFetched(quint64 token, const QByteArray &bytes, bool ok)
{
    if (token != m_token)
        return; // another station is shown by now
    QString error;
    std::optional<QImage> picture;
    // The bytes are first stored in the data folder and then read back from disk, so the picture
    // shown and the path emitted are the same file.
    if (ok && storeFetchedPicture(bytes, m_dataFolder))
        picture = LoadPictureFile(fetchedPicturePath(m_dataFolder), &error);
    if (picture && !picture->isNull()) {
        showPicture(*picture);
        emit pictureShown(fetchedPicturePath(m_dataFolder));
    } else {
        showFallback();
    }
}
