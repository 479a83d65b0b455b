#pragma once

#include <QFrame>
#include <functional>

class QLabel;
class QTreeView;
class StationListModel;
class frmBilder;

// The panel `fraToolTip` that describes the station list's row under the mouse: name,
// bit rate, genre, description, favourite picture and flag. It shows when the mouse
// reaches a row with another name than last time, and hides when the mouse moves over
// the window outside the list.
class HoverPanel : public QFrame {
    Q_OBJECT
public:
    HoverPanel(
            QTreeView *list, StationListModel *model, const frmBilder &pictures, QWidget *parent);

    // Whether a window is open that takes precedence (notepad, info, update).
    void setBlockedWhen(std::function<bool()> blocked) { m_blocked = std::move(blocked); }

    // MouseMove over the list, at a position in the list's viewport.
    void listMouseMove(const QPoint &viewportPos);
    // The mouse moved over the window outside the list.
    void hidePanel();

    // The list's tool tip text as last set: the name of the row last described.
    QString listToolTip() const { return m_toolTip; }

    QLabel *lblSendername() const { return m_lblSendername; }
    QLabel *lblBitrateX() const { return m_lblBitrateX; }
    QLabel *lblGenreX() const { return m_lblGenreX; }
    QLabel *lblBeschreibungX() const { return m_lblBeschreibungX; }
    // Which favourite picture and flag index the panel shows.
    bool showsFavorit() const { return m_favorit; }
    int flagIndex() const { return m_flagIndex; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTreeView *m_list;
    QWidget *m_viewport; // the list's viewport, whose mouse moves are watched
    StationListModel *m_model;
    const frmBilder &m_pictures;
    std::function<bool()> m_blocked;
    QString m_toolTip;
    bool m_favorit = false;
    int m_flagIndex = 0;
    QLabel *m_lblSendername, *m_lblBitrateX, *m_lblGenreX, *m_lblBeschreibungX;
    QLabel *m_imgFavoritX, *m_imgLandX;
};
