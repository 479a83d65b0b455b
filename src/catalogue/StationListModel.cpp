/*
 * Holds the station rows behind the list and answers the view's questions about them. setRows
 * swaps every row in one model reset. refreshStation rewrites one row, found by its number, and
 * tells the view that row changed. data serves only the name column, with its text, its spoken
 * form and a rating icon. The icons come from setRatingIcons and are picked by the row's rating.
 */
#include "StationListModel.h"

#include "CountryCodes.h"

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
    // rowOfNr scans in order and takes the first match, so a station that is not in the list at
    // the moment is left untouched.
    const int row = rowOfNr(nr);
    if (row < 0)
        return;
    StationListRow &r = m_rows[row];
    r.senderurl = url.toUtf8();
    r.sendername = name;
    r.bewertung = rating;
    // The whole row, from column 0 to the last, is reported changed, so both the name and the icon
    // repaint.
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

QString StationListModel::spokenRow(const StationListRow &r)
{
    // The list shows only the name; a screen reader also says what the hover panel
    // shows first: rate and country.
    QString text = r.sendername;
    bool digits = false;
    // toInt fails on an empty or non-numeric rate, and zero is skipped, so neither "0" nor "" adds
    // a rate.
    const int rate = r.bitrate().toInt(&digits);
    if (digits && rate > 0)
        text += u", "_s + QString::number(rate) + u" kbit/s"_s;
    const QString code = r.land();
    // A positive index is taken as one past the entry in countries(). Otherwise the raw code is
    // spoken, unless it is empty or "?".
    if (const int i = CountryCodes::countryIndex(code); i > 0)
        text += u", "_s + QStringView(CountryCodes::countries()[i - 1].name).toString();
    else if (!code.isEmpty() && code != u"?")
        text += u", "_s + code;
    return text;
}

QVariant StationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const StationListRow &r = m_rows.at(index.row());
    if (index.column() != SenderName)
        return {};
    if (role == Qt::DisplayRole)
        return r.sendername;
    if (role == Qt::AccessibleTextRole)
        return spokenRow(r);
    if (role == Qt::DecorationRole && !m_ratingIcons.isEmpty()) {
        // A rating outside the icon range is clamped: with six icons, -1 shows icon 0 and 9 shows
        // icon 5.
        const int i = qBound(0, r.bewertung, int(m_ratingIcons.size()) - 1);
        return m_ratingIcons.at(i);
    }
    return {};
}

QVariant StationListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == SenderName ? QVariant(u"Sender"_s) : QVariant();
}
