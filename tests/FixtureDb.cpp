#include "FixtureDb.h"

#include "DatabaseSchema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

bool writeFixtureDb(
        const QString &path, const QList<FixtureStation> &stations, const QStringList &notepad)
{
    const QString name = QStringLiteral("fixture-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && DatabaseSchema::create(db);
        QSqlQuery q(db);
        for (const FixtureStation &s : stations) {
            if (!ok)
                break;
            q.prepare(QStringLiteral(
                    "INSERT INTO liste (Nr, SenderName, SenderUrl, Genre, Bitrate, Land, Ort,"
                    " Sprache, beschreibung, standard, Counter, bewertung, zuletzt, Favorit,"
                    " Absenkung, SenderLink, SenderBild) VALUES "
                    "(?,?,?,?,?,?,?,'ger',?,?,?,?,?,?,?,"
                    "'https://example.org/','bild.png')"));
            for (const QVariant &v : { QVariant(s.nr), s.name, s.url, QVariant(s.genre),
                         QVariant(s.bitrate), QVariant(s.land), QVariant(s.ort), s.beschreibung,
                         QVariant(s.standard ? 1 : 0), QVariant(s.counter), QVariant(s.bewertung),
                         s.zuletzt, QVariant(s.favorit ? 1 : 0), QVariant(s.absenkung) })
                q.addBindValue(v);
            ok = q.exec();
        }
        ok = ok
                && q.exec(QStringLiteral(
                        "INSERT INTO einstellungen (Revision, Datum) VALUES ('7', '01.01.2026')"));
        for (const QString &line : notepad) {
            if (!ok)
                break;
            q.prepare(QStringLiteral("INSERT INTO merkzettel (titel) VALUES (?)"));
            q.addBindValue(line);
            ok = q.exec();
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
