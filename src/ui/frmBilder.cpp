/*
 * Builds every picture once, at construction, by rendering SVG resources at fixed sizes, and hands
 * them out through the getters. It also owns the station list's pop-up menu, whose three actions
 * exist from the start but get their icons only when SetPopupMenuBitmaps is called.
 */
#include "frmBilder.h"

#include "CountryCodes.h"
#include "Pictures.h"

#include <QMenu>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {
QIcon svgIcon(const QString &resource)
{
    QIcon icon;
    // Each icon holds a 16 and a 32 pixel rendering, so Qt can pick the sharper one for the size
    // it draws.
    for (int side : { 16, 32 })
        icon.addPixmap(svgPixmap(resource, QSize(side, side)));
    return icon;
}
} // namespace

frmBilder::frmBilder(QObject *parent)
    : QObject(parent)
{
    // Entry 0 first and then one per country, so the list has one entry more than the country
    // table.
    for (int i = 0; i <= int(CountryCodes::countries().size()); ++i)
        m_imgLand << svgPixmap(CountryCodes::flagResource(i), QSize(32, 24));
    m_imgSprache = svgPixmap(CountryCodes::neutralLanguageResource(), QSize(32, 24));
    for (int r = 0; r <= 5; ++r)
        m_imgBewertung << svgIcon(u":/icons/bewertung%1.svg"_s.arg(r));
    m_imgYes = svgPixmap(u":/icons/yes.svg"_s, QSize(16, 16));
    m_imgNo = svgPixmap(u":/icons/no.svg"_s, QSize(16, 16));
    m_imgUp = svgPixmap(u":/icons/up.svg"_s, QSize(10, 10));
    m_imgDown = svgPixmap(u":/icons/down.svg"_s, QSize(10, 10));
    m_imgEdit = svgIcon(u":/icons/edit.svg"_s);
    m_imgDel = svgIcon(u":/icons/del.svg"_s);
    m_imgSync = svgIcon(u":/icons/sync.svg"_s);

    m_Menue = new QMenu(u"Menue"_s);
    m_Menue->setObjectName(u"Menue"_s);
    m_MarkiertBearbeiten = m_Menue->addAction(u"Markierten Radiosender bearbeiten"_s);
    m_Menue->addSeparator();
    m_RadiosenderFehler = m_Menue->addAction(u"Markierten Radiosender als fehlerhaft melden"_s);
    m_Menue->addSeparator();
    m_ZufallsSender = m_Menue->addAction(u"Radiosender zufällig aussuchen ..."_s);
}

frmBilder::~frmBilder()
{
    delete m_Menue;
}

QPixmap frmBilder::imgLand(int index) const
{
    // An index outside the list falls back to entry 0, for example -1 or one past the last
    // country.
    return m_imgLand.value(index, m_imgLand.value(0));
}

QIcon frmBilder::imgBewertung(int rating) const
{
    // A rating outside 0..5 is clamped, so 7 shows the picture for 5.
    return m_imgBewertung.value(qBound(0, rating, 5));
}

void frmBilder::SetPopupMenuBitmaps()
{
    m_MarkiertBearbeiten->setIcon(m_imgEdit);
    m_RadiosenderFehler->setIcon(m_imgDel);
    m_ZufallsSender->setIcon(m_imgSync);
}

int frmBilder::Zufallszahl(int min, int max)
{
    // bounded excludes its upper end, hence max + 1, taken in 64 bits so that max = INT_MAX cannot
    // overflow.
    if (max < min)
        return min;
    return int(QRandomGenerator::global()->bounded(qint64(min), qint64(max) + 1));
}
