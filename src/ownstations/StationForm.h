#pragma once

#include "Station.h"
#include "StationDatabase.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
struct SelectorPictures;

// The fields of a station that the add and the edit dialog share: name, address,
// favourite, rating, bit rate, four genres, place, comment, web page, picture with its
// preview and buttons, country and language.
class StationForm : public QWidget {
    Q_OBJECT
public:
    struct Places {
        QString dataFolder; // where "bild.jpeg" is fetched to
        QString fallbackPicture; // "icon.png" of the program
    };
    StationForm(const SelectorPictures &pictures, const Places &places, QWidget *parent = nullptr);

    // Shows a station's data (the edit dialog).
    void fill(const Station &station);

    // The genres joined by "," (always three commas), at most 50 characters.
    QString genreText() const;
    // A two-character bit rate gets a "0" in front ("64" is stored as "064").
    static QString storedBitrate(const QString &typed);
    // The chosen country or language code, or "?" for the neutral entry.
    QString landCode() const;
    QString spracheCode() const;
    bool favorit() const;
    // The rating as a whole number 0..5, or nothing when the field holds anything else.
    std::optional<int> rating() const;
    // What both dialogs store from the fields (rating as given): name, address, web
    // page, picture, bit rate, rating, language, country, place, genres, comment and
    // favourite.
    QList<StationDatabase::FieldValue> fieldValues(int rating) const;

    // The picture check of both picture buttons; messages with the reader's error. A
    // web picture loads in the background (pictureSettled when it is shown): the
    // dialog keeps taking input, and closing it ends the download.
    void pictureCheck();
    void btnPictureGo_Click();
    void btnBild_Click();
    // Preview: the fetched or local picture; otherwise the program's picture. With
    // onlyFetched (the add dialog), a local file is not looked at.
    void showPreview(bool onlyFetched);
    // The preview as the dialog first shows itself; later showings keep what it has.
    void showFirstPreview(bool onlyFetched);

    // Tests answer the file dialog.
    using FileChooser = std::function<QString()>;
    static void setFileChooser(FileChooser chooser);

    QLineEdit *txtSendername, *txtSenderurl, *txtBitrate, *txtOrt, *txtBeschreibung, *txtSenderLink,
            *txtSenderBild;
    QComboBox *cboFavorit, *txtBewertung, *cboLand, *cboSprache;
    QComboBox *cboGenre[4];
    QLabel *Image1;
    QToolButton *btnBild, *btnPictureGo;
    // Shows or hides the address and picture rows with their captions.
    void setAddressAndPictureVisible(bool visible);
    // A web picture is being loaded for the preview.
    bool pictureLoading() const { return m_pictureWanted != 0; }

signals:
    // The preview shows what a check or a first showing asked for (tests).
    void pictureSettled();

private:
    void setPreview(const QImage &image);
    void showFallback();
    // Starts loading a web picture; check: tell the reader's error when none comes.
    void loadWebPicture(const QString &source, bool check);
    void pictureFetched(quint64 token, const QByteArray &bytes, bool ok);
    void showCheckedPicture(const QString &file);

    Places m_places;
    class QFormLayout *m_formLayout;
    QWidget *m_pictureRow;
    bool m_previewShown = false;
    class StationPictureLoader *m_loader;
    quint64 m_pictureToken = 0; // the latest request; older answers are dropped
    quint64 m_pictureWanted = 0; // the request still awaited (0: none)
    bool m_pictureCheck = false; // the awaited request tells its error
    QString m_pictureSource; // what the awaited request fetches
};
