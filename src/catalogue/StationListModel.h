#pragma once

#include "Station.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

// The rows of the station list `ListView1`: one column, the station name with its
// rating icon; the row's other fields are read through station(row). A screen reader
// reads a row as name, rate and country. Every fill replaces all rows in one model reset.
class StationListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // One column only: hidden columns would still be offered to screen readers.
    enum Column { SenderName, ColumnCount };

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

    // A row as a screen reader says it: "Name, 128 kbit/s, Deutschland".
    static QString spokenRow(const StationListRow &r);

private:
    QList<StationListRow> m_rows;
    QList<QIcon> m_ratingIcons;
};
