#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>

class QAction;
class QMenu;

// The picture holder: the small pictures other parts of the main window show (flags,
// arrows, favourite and rating pictures, menu icons) and the station list's pop-up
// menu `Menue`. Never shown itself.
class frmBilder : public QObject {
    Q_OBJECT
public:
    explicit frmBilder(QObject *parent = nullptr);
    ~frmBilder() override;

    QPixmap imgLand(int index) const; // 0 neutral, 1..16 the country table's flags
    QPixmap imgSprache() const { return m_imgSprache; }
    QIcon imgBewertung(int rating) const; // 0..5
    QList<QIcon> ratingIcons() const { return m_imgBewertung; }
    QPixmap imgYes() const { return m_imgYes; }
    QPixmap imgNo() const { return m_imgNo; }
    QPixmap imgUp() const { return m_imgUp; }
    QPixmap imgDown() const { return m_imgDown; }
    QIcon imgEdit() const { return m_imgEdit; }
    QIcon imgDel() const { return m_imgDel; }
    QIcon imgSync() const { return m_imgSync; }

    QMenu *Menue() const { return m_Menue; }
    QAction *MarkiertBearbeiten() const { return m_MarkiertBearbeiten; }
    QAction *RadiosenderFehler() const { return m_RadiosenderFehler; }
    QAction *ZufallsSender() const { return m_ZufallsSender; }

    // Puts the icons on the menu's three commands.
    void SetPopupMenuBitmaps();

    // A random whole number from min to max inclusive.
    static int Zufallszahl(int min, int max);

private:
    QList<QPixmap> m_imgLand;
    QPixmap m_imgSprache, m_imgYes, m_imgNo, m_imgUp, m_imgDown;
    QList<QIcon> m_imgBewertung;
    QIcon m_imgEdit, m_imgDel, m_imgSync;
    QMenu *m_Menue = nullptr;
    QAction *m_MarkiertBearbeiten = nullptr;
    QAction *m_RadiosenderFehler = nullptr;
    QAction *m_ZufallsSender = nullptr;
};
