/*
 * Helpers for the service tests. They build a fresh root from the files shipped with the build,
 * read and change the service's SQLite outbox through a short-lived Qt SQL connection, poll it
 * until expected rows appear, and undo quoted-printable mail bodies. ServiceTest gives each test
 * its own temporary root and lets it write the service's ini file. It also walks the confirmation
 * flow over HTTP: it posts a request, takes the newest confirmation link from the outbox, and
 * posts that link's token back.
 */
#include "ServiceFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

bool copyShippedRoot(const QString &to)
{
    const QDir from(QStringLiteral(KESTRUNE_SERVER_ROOT));
    for (const QString &name : { QStringLiteral("listupdate.txt"), QStringLiteral("version.txt"),
                 QStringLiteral("index.html"), QStringLiteral("hilfe.html"),
                 QStringLiteral("download.html"), QStringLiteral("screenshot.png") }) {
        // QFile::copy does not overwrite, so this works only into a folder that lacks these files;
        // the first copy that fails stops the loop.
        if (!QFile::copy(from.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {
// The connection lives in an inner scope so every QSqlDatabase handle is gone before
// removeDatabase(). Because the name is fixed, only one such connection can exist at a time. The
// busy timeout lets each access wait up to 5 s while the service holds the database locked.
template<typename Fn> bool withOutbox(const QString &root, bool readOnly, Fn fn)
{
    bool ok = false;
    const QString name = QStringLiteral("outbox-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(root).filePath(QStringLiteral("outbox.sqlite")));
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open())
            ok = fn(db);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
} // namespace

QStringList outboxRows(const QString &root, const QString &sql)
{
    QStringList rows;
    withOutbox(root, true, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // A query that fails yields no rows rather than an error, so a missing table reads as
        // empty.
        q.exec(sql);
        while (q.next()) {
            QStringList cols;
            // At most eight columns are taken; value(i) becomes invalid past the last column,
            // which ends the row. SQL NULL prints as "NULL", so it differs from an empty string,
            // e.g. "3 | NULL | x".
            for (int i = 0; i < 8 && q.value(i).isValid(); ++i)
                cols << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            rows << cols.join(QStringLiteral(" | "));
        }
        return true;
    });
    return rows;
}

bool execOutbox(const QString &root, const QStringList &statements)
{
    return withOutbox(root, false, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        for (const QString &sql : statements) {
            // Stops at the first statement that fails; the statements before it stay applied,
            // since no transaction wraps them.
            if (!q.exec(sql))
                return false;
        }
        return true;
    });
}

bool waitForRows(const QString &root, const QString &sql, const QStringList &expected)
{
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // The whole list is compared, order included, every 50 ms for up to 30 s.
        if (outboxRows(root, sql) == expected)
            return true;
        QThread::msleep(50);
    }
    return false;
}

QByteArray decodeQuotedPrintable(const QByteArray &body)
{
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // A soft line break "=\r\n" is dropped, "=XX" becomes the byte with hex value XX (e.g.
        // "=C3" gives 0xC3), and CRLF becomes a plain "\n".
        if (body.at(i) == '=' && body.mid(i + 1, 2) == "\r\n") {
            i += 2;
        } else if (body.at(i) == '=') {
            out += char(body.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else if (body.mid(i, 2) == "\r\n") {
            out += '\n';
            ++i;
        } else {
            out += body.at(i);
        }
    }
    return out;
}

QString ServiceTest::rootFile(const char *name) const
{
    return QDir(root()).filePath(QString::fromLatin1(name));
}

void ServiceTest::writeIni(const QByteArray &text) const
{
    // ASSERT_TRUE inside a void helper returns only from the helper; the calling test carries on
    // after the failure.
    QFile ini(rootFile("kestrune-server.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
}

QByteArray ServiceTest::lastConfirmationLink() const
{
    const QStringList links = outboxRows(root(),
            QStringLiteral("SELECT notizen FROM merkzettel WHERE art = 'bestaetigung'"
                           " ORDER BY id DESC LIMIT 1"));
    if (links.isEmpty())
        return {};
    const QByteArray link = links.first().toUtf8();
    return link.mid(link.indexOf("/bestaetigen"));
}

bool ServiceTest::confirmAddress(
        ServerProcess &server, const QByteArray &address, const QByteArray &accessCode)
{
    // The address and access code go into the form unescaped, so they must already be valid form
    // text.
    const HttpAnswer asked = httpPost(server.url("/sendeMerkzettel.php"),
            "sZugang=" + accessCode + "&sMail=" + address + "&sAnfrage=zum+Best%C3%A4tigen%0A");
    EXPECT_EQ(asked.status, 202) << asked.body.constData();
    const QByteArray link = lastConfirmationLink();
    // The token is everything after the first "t="; it is sent back as a form field by POST rather
    // than by requesting the link.
    const QByteArray token = link.mid(link.indexOf("t=") + 2);
    return httpPost(server.url("/bestaetigen"), "t=" + token).status == 200;
}
