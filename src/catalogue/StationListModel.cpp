#include "StationListModel.h"

using namespace Qt::StringLiterals;

StationListModel::StationListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void StationListModel::setRatingIcons(QList<QIcon> icons)
{
    m_ratingIcons = std::move(icons);
}

void StationListModel::setRows(QList<StationListRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void StationListModel::refreshStation(
        qint16 nr, const QString &url, const QString &name, int rating)
{
    const int row = rowOfNr(nr);
    if (row < 0)
        return;
    StationListRow &r = m_rows[row];
    r.senderurl = url.toUtf8();
    r.sendername = name;
    r.bewertung = rating;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int StationListModel::rowOfNr(qint16 nr) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).nr == nr)
            return i;
    }
    return -1;
}

int StationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int StationListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const StationListRow &r = m_rows.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case SenderUrl: return QString::fromUtf8(r.senderurl);
        case SenderName: return r.sendername;
        case Nr: return QString::number(r.nr);
        case Bitrate: return r.bitrate();
        case Land: return r.land();
        case Genre: return r.genre();
        case Favorit: return favoritText(r.favorit);
        case Beschreibung: return r.beschreibung;
        default: return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == SenderName && !m_ratingIcons.isEmpty()) {
        const int i = qBound(0, r.bewertung, int(m_ratingIcons.size()) - 1);
        return m_ratingIcons.at(i);
    }
    return {};
}

QVariant StationListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char16_t *const headers[ColumnCount] = { u"senderurl", u"sendername", u"Nr",
        u"bitrate", u"land", u"genre", u"favorit", u"beschreibung" };
    return section >= 0 && section < ColumnCount ? QStringView(headers[section]).toString()
                                                 : QVariant();
}

QString StationListModel::favoritText(bool favorit)
{
    return favorit ? u"Wahr"_s : u"Falsch"_s;
}
