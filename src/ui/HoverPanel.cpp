/*
 * Builds the panel's grid of labels and watches the list's viewport for mouse moves, filling the
 * labels from the model row under the pointer. Everything runs through listMouseMove(): it checks
 * the blocking callback, and on an empty model it hides the panel and clears the tip. Otherwise it
 * updates the labels for the row under the pointer, and it shows and raises the panel only when
 * the row's name differs from m_toolTip.
 */
#include "HoverPanel.h"

#include "CountryCodes.h"
#include "Station.h"
#include "StationListModel.h"
#include "frmBilder.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTreeView>

using namespace Qt::StringLiterals;

HoverPanel::HoverPanel(
        QTreeView *list, StationListModel *model, const frmBilder &pictures, QWidget *parent)
    : QFrame(parent)
    , m_list(list)
    , m_model(model)
    , m_pictures(pictures)
{
    setObjectName(u"fraToolTip"_s);
    setFrameShape(QFrame::Box); // the outline Shape1
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setSpacing(3);
    m_lblSendername = new QLabel(this);
    m_lblSendername->setObjectName(u"lblSendername"_s);
    m_lblBitrateX = new QLabel(this);
    m_lblGenreX = new QLabel(this);
    m_lblBeschreibungX = new QLabel(this);
    m_lblBeschreibungX->setWordWrap(true);
    m_imgFavoritX = new QLabel(this);
    m_imgLandX = new QLabel(this);
    m_imgLandX->setPixmap(m_pictures.imgLand(0));
    // The list's texts are never read as markup.
    for (QLabel *l : { m_lblSendername, m_lblBitrateX, m_lblGenreX, m_lblBeschreibungX })
        l->setTextFormat(Qt::PlainText);
    grid->addWidget(m_lblSendername, 0, 0, 1, 3);
    grid->addWidget(m_imgLandX, 1, 0);
    grid->addWidget(m_lblBitrateX, 1, 1);
    grid->addWidget(m_imgFavoritX, 1, 2, Qt::AlignRight);
    grid->addWidget(m_lblGenreX, 2, 0, 1, 3);
    grid->addWidget(m_lblBeschreibungX, 3, 0, 1, 3);
    grid->setRowStretch(3, 1);
    hide();
    // Mouse tracking makes the viewport report moves even when no button is held.
    m_viewport = m_list->viewport();
    m_viewport->setMouseTracking(true);
    m_viewport->installEventFilter(this);
}

bool HoverPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Compared with the pointer kept at the start: events arrive while the list is
    // being destroyed, when calling into it is no longer allowed.
    if (watched == m_viewport && event->type() == QEvent::MouseMove)
        listMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
    return QFrame::eventFilter(watched, event);
}

void HoverPanel::listMouseMove(const QPoint &viewportPos)
{
    if (m_blocked && m_blocked())
        return;
    // The list takes the keyboard focus on every hover that is not blocked.
    m_list->setFocus();
    if (m_model->rowCount() == 0) {
        hide();
        m_toolTip.clear();
        return;
    }
    QString newTip;
    const QModelIndex index = m_list->indexAt(viewportPos);
    if (index.isValid()) {
        const StationListRow &row = m_model->station(index.row());
        m_lblSendername->setText(row.sendername);
        // Most stations have no known bit rate: then nothing, not "0 kbps".
        const int kbps = row.bitrate().toInt();
        m_lblBitrateX->setText(kbps > 0 ? QString::number(kbps) + u" kbps"_s : QString());
        m_lblGenreX->setText(genreForDisplay(row.genre()));
        m_lblBeschreibungX->setText(row.beschreibung);
        m_favorit = row.favorit;
        m_imgFavoritX->setPixmap(row.favorit ? m_pictures.imgYes() : m_pictures.imgNo());
        // A country index of zero or less leaves the previous flag and m_flagIndex in place.
        if (const int flag = CountryCodes::countryIndex(row.land()); flag > 0) {
            m_flagIndex = flag;
            m_imgLandX->setPixmap(m_pictures.imgLand(flag));
        }
        newTip = row.sendername;
    }
    // The panel shows again only on a change of name. Moving within one row, or between rows with
    // the same name, leaves it as it is, even after hidePanel() hid it.
    if (newTip != m_toolTip) {
        m_toolTip = newTip;
        show();
        raise();
    }
}

void HoverPanel::hidePanel()
{
    hide();
}
