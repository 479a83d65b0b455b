#pragma once

#include "Station.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

// The rows of the station list `ListView1`. Columns, in order: "senderurl",
// "sendername" (with the rating icon), "Nr", "bitrate", "land", "genre", "favorit",
// "beschreibung". Every fill replaces all rows in one model reset.
class StationListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        SenderUrl,
        SenderName,
        Nr,
        Bitrate,
        Land,
        Genre,
        Favorit,
        Beschreibung,
        ColumnCount
    };

    explicit StationListModel(QObject *parent = nullptr);

    // Six icons, for the ratings 0 to 5.
    void setRatingIcons(QList<QIcon> icons);

    void setRows(QList<StationListRow> rows);
    const StationListRow &station(int row) const { return m_rows.at(row); }
    // Row of the first station with this number, or -1.
    int rowOfNr(qint16 nr) const;
    // A station's entry after its properties were edited: address, name and rating.
    void refreshStation(qint16 nr, const QString &url, const QString &name, int rating);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The favourite flag as the list shows it.
    static QString favoritText(bool favorit);

private:
    QList<StationListRow> m_rows;
    QList<QIcon> m_ratingIcons;
};
