#pragma once

#include <QObject>
#include <QString>

class QLabel;
class StationPictureLoader;
class frmBilder;

// The detail panel of the playing station: country flag, language flag and picture.
// A local picture shows at once; a web picture comes from a worker and shows when it
// arrives, only if it still belongs to the station shown. GUI thread.
class StationDetails : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QLabel *imgLand = nullptr;
        QLabel *imgSprache = nullptr;
        QLabel *Image1 = nullptr;
    };
    StationDetails(const Controls &controls, const frmBilder &pictures, QObject *parent);

    // The folders where "bild.jpeg" goes and the program's "icon.png" is found.
    void setFolders(const QString &dataFolder, const QString &programFolder);

    void ShowStationDetails(const QString &land, const QString &sprache, const QString &bild);
    void showFallback();

    QString fallbackPictureFile() const;
    int flagIndexShown() const { return m_flagIndex; }
    int languageIndexShown() const { return m_languageIndex; }
    StationPictureLoader *pictureLoader() const { return m_loader; }

signals:
    // The file of the picture now shown (the station's own, "bild.jpeg" or "icon.png").
    void pictureShown(const QString &file);

private:
    void showPicture(const class QImage &picture);
    void pictureFetched(quint64 token, const QByteArray &bytes, bool ok);

    Controls m_c;
    const frmBilder &m_pictures;
    StationPictureLoader *m_loader;
    QString m_dataFolder;
    QString m_programFolder;
    quint64 m_token = 0; // the picture request of the station shown last
    int m_flagIndex = 0;
    int m_languageIndex = -1;
};
