#pragma once

// Applies a station-list file to a station database the way the player's list update
// reads it: Latin-1, pieces split at line feeds, pieces 1 .. n-3 are station lines
// (the last two pieces are never read), fields split at "²" and trimmed of blanks only,
// the header's date untrimmed. Test support for the writer of the file; the player has
// its own reader.

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace listupdate {

inline QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == u' ')
        ++b;
    while (e > b && s.at(e - 1) == u' ')
        --e;
    return s.mid(b, e - b);
}

struct Result {
    bool ok = false;
    QString error;
    QString revision;
    QString datum;
    int stationLines = 0;
};

inline Result apply(const QByteArray &bytes, const QString &dbPath)
{
    Result r;
    const QString sep = QStringLiteral("\u00B2");
    const QStringList pieces = QString::fromLatin1(bytes).split(u'\n');
    if (pieces.size() < 3) {
        r.error = QStringLiteral("fewer than three pieces");
        return r;
    }
    const QStringList header = trimBlanks(pieces.at(0)).split(sep);
    r.revision = trimBlanks(header.at(0));
    r.datum = header.value(1);
    const QString name = QStringLiteral("listupdate-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (!db.open()) {
            r.error = QStringLiteral("cannot open database");
        } else {
            db.transaction();
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                    "UPDATE liste SET SenderName = ?, SenderUrl = ?, Genre = ?, Land = ?, Ort = ?,"
                    " Sprache = ?, standard = 1, Bitrate = ?, SenderLink = ?, SenderBild = ?"
                    " WHERE nr = ?"));
            r.ok = true;
            for (qsizetype i = 1; r.ok && i <= pieces.size() - 3; ++i) {
                const QString piece = trimBlanks(pieces.at(i));
                const QStringList f = piece.split(sep);
                if (piece.isEmpty() || trimBlanks(f.at(0)).isEmpty())
                    continue;
                if (f.size() < 10) {
                    r.ok = false;
                    r.error = QStringLiteral("line with fewer than ten fields: ") + piece;
                    break;
                }
                for (int k = 1; k <= 9; ++k)
                    q.addBindValue(trimBlanks(f.at(k)));
                q.addBindValue(trimBlanks(f.at(0)).toInt());
                if (!q.exec() || q.numRowsAffected() != 1) {
                    r.ok = false;
                    r.error = QStringLiteral("no row for line: ") + piece;
                }
                ++r.stationLines;
            }
            q.finish();
            if (r.ok) {
                q.prepare(QStringLiteral("UPDATE einstellungen SET Revision = ?, Datum = ?"));
                q.addBindValue(r.revision);
                q.addBindValue(r.datum);
                r.ok = q.exec();
            }
            r.ok = r.ok && db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return r;
}

} // namespace listupdate
