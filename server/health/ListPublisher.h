#pragma once

#include "CatalogueCheck.h"
#include "HealthStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The published station-list file (DIR/listupdate.txt) as the check reads and rewrites
// it: Latin-1, fields separated by "²", a header "revision²date[²count²sha256]", a line
// per station number and a closing empty line. Lines are kept field by field, so a
// rewrite changes only what the check decided.
struct PublishedList {
    QString revision;
    QString datum;
    // Kept as text and split only where needed: 8000 lines of ten fields each as
    // strings of their own would cost the service several MB while it checks.
    struct Line {
        int nr = 0; // 0: a line the players skip, kept as it stands
        QString text; // the line as it stands, fields separated by "²"
        QStringList fields() const;
    };
    QList<Line> lines;
    // A line of these fields, its number taken from the first.
    static Line line(const QStringList &fields);

    // The stations with a name or an address (a station that left has neither).
    QList<CheckStation> stations() const;
};

// False with a German message when the file is missing or not a list file.
bool readPublishedList(const QString &path, PublishedList *list, QString *error);

// Applies the changes to the lines: a drop empties every field but the number (the row
// leaves the players' lists, its number is never given again), a move sets the address,
// a bit rate the three-digit rate. Changes for numbers the list lacks are left out;
// returns those applied.
QList<ListChange> applyChanges(PublishedList *list, const QList<ListChange> &changes);

// The file's bytes with a new revision and date, with the count and SHA-256 check that
// current players verify.
QByteArray listFileBytes(const PublishedList &list);

// A revision that differs from `current`: the time of publishing, "yyyyMMddHHmmss" (UTC).
QString nextRevision(const QString &current, const QDateTime &now);

// Writes the next revision beside the old file and renames it over it, so the service
// and a web server in front only ever see a whole file. False with a message.
bool publishList(const QString &path, PublishedList list, const QDateTime &now, QString *error);
