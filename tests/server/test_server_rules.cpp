#include "FaultReport.h"
#include "MailSender.h"
#include "NotepadRequest.h"
#include "URLUtility.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

const QString kCode = QStringLiteral("Tolve73");

NotepadVerdict check(const QByteArray &body, qsizetype maxNotes = 100)
{
    return checkNotepadRequest(body, { kCode, maxNotes });
}

// The body as the notepad sends it: each value form-encoded.
QByteArray notepadBody(const QByteArray &code, const QByteArray &mail, const QByteArray &notes)
{
    return "sZugang=" + code.toPercentEncoding() + "&sMail=" + mail.toPercentEncoding()
            + "&sAnfrage=" + notes.toPercentEncoding();
}

TEST(NotepadRequest, AcceptsAFormEncodedBody)
{
    const QByteArray notes = "04.12.2026 21:40:05 # AC/DC - T.N.T. + 100% = Rock & Roll\n"
                             "04.12.2026 21:44:00 # Die \xC3\x84rzte - Schrei nach Liebe\n";
    const NotepadVerdict v =
            check(notepadBody("Tolve73", "Max.Muster_1@Example-Mail.de", notes), 1000);
    EXPECT_EQ(v.status, 200) << v.reason.toStdString();
    EXPECT_EQ(v.address, QStringLiteral("Max.Muster_1@Example-Mail.de"));
    EXPECT_EQ(v.notes, QString::fromUtf8(notes)) << "&, +, % and = arrive, lines unchanged";
    EXPECT_EQ(check("sZugang=Tolve73&sMail=a%40b.de&sAnfrage=eins+zwei").notes,
            QStringLiteral("eins zwei"))
            << "form encoding: \"+\" is a blank";

    // Bytes that are not UTF-8 are read as Latin-1 rather than lost.
    EXPECT_EQ(check(notepadBody("Tolve73", "a@b.de", "Caf\xE9")).notes, QStringLiteral("Café"));
    // Nor is a leading U+FEFF dropped as a byte-order mark (found by the fuzz target).
    EXPECT_EQ(check(notepadBody("Tolve73", "a@b.de", "\xEF\xBB\xBFx")).notes,
            QStringLiteral("\uFEFFx"));
    EXPECT_EQ(decodeBody("\xEF\xBB\xBF="), QStringLiteral("\uFEFF="));
}

TEST(NotepadRequest, RefusesWithStatusAndReason)
{
    const struct {
        QByteArray body;
        int status;
        const char *reason;
    } cases[] = {
        { notepadBody("tolve73", "a@b.de", "x"), 403, "Zugang verweigert" },
        { "sMail=a@b.de&sAnfrage=x", 403, "Zugang verweigert" },
        { "", 403, "Zugang verweigert" },
        { "sZugang=Tolve73&sAnfrage=x", 400, "Anfrage unvollständig" },
        { "sZugang=Tolve73&sMail=a@b.de", 400, "Anfrage unvollständig" },
        { notepadBody("Tolve73", "a@b", "x"), 400, "Ungültige E-Mail-Adresse" },
        { notepadBody("Tolve73", "a@b.info", "x"), 400, "Ungültige E-Mail-Adresse" },
        { notepadBody("Tolve73", "a..b@c.de", "x"), 400, "Ungültige E-Mail-Adresse" },
        { notepadBody("Tolve73", "j\xC3\xBCrgen@c.de", "x"), 400, "Ungültige E-Mail-Adresse" },
        { notepadBody("Tolve73", "a b@c.de", "x"), 400, "Ungültige E-Mail-Adresse" },
        { notepadBody("Tolve73", QByteArray(250, 'a') + "@b.de", "x"), 400,
                "E-Mail-Adresse zu lang" },
        { notepadBody("Tolve73", "a@b.de", " \n "), 400, "Merkzettel ist leer" },
        { notepadBody("Tolve73", "a@b.de", QByteArray(101, 'x')), 400, "Merkzettel zu lang" },
    };
    for (const auto &c : cases) {
        const NotepadVerdict v = check(c.body);
        EXPECT_EQ(v.status, c.status) << c.body.constData();
        EXPECT_EQ(v.reason, QString::fromUtf8(c.reason)) << c.body.constData();
    }
    EXPECT_EQ(check(notepadBody("Tolve73", "a@b.de", QByteArray(100, 'x'))).status, 200);
}

TEST(FaultReport, ReadsThePlayersEncodedReport)
{
    const struct {
        QString report;
        QString address, station, stream;
        std::optional<int> nr;
    } cases[] = {
        { QStringLiteral("max@example.de§Radio Bärenstark (Nr 17)§http://x.example/live?a=1&b=2"),
                QStringLiteral("max@example.de"), QStringLiteral("Radio Bärenstark"),
                QStringLiteral("http://x.example/live?a=1&b=2"), 17 },
        // The stream address may hold "§"; a character outside the basic plane arrives
        // as two encoded surrogates.
        { QStringLiteral("a@b.de§Radio 🎵 + 1 (Nr 8000)§http://x.example/§/s"),
                QStringLiteral("a@b.de"), QStringLiteral("Radio 🎵 + 1"),
                QStringLiteral("http://x.example/§/s"), 8000 },
        { QStringLiteral("a@b.de§Ohne Nummer§http://x"), QStringLiteral("a@b.de"),
                QStringLiteral("Ohne Nummer"), QStringLiteral("http://x"), std::nullopt },
    };
    for (const auto &c : cases) {
        QString reason;
        const QByteArray query = URLUtility::encodeURL_UTF8(c.report).toLatin1();
        const auto r = parseFaultReport(query, &reason);
        ASSERT_TRUE(r) << query.constData();
        EXPECT_EQ(r->text, c.report);
        EXPECT_EQ(r->address, c.address);
        EXPECT_EQ(r->station, c.station);
        EXPECT_EQ(r->stream, c.stream);
        EXPECT_EQ(r->nr, c.nr);
    }
    for (const char *bad : { "", "a%40b.de%C2%A7Radio", "nur+text" }) {
        QString reason;
        EXPECT_FALSE(parseFaultReport(bad, &reason)) << bad;
        EXPECT_FALSE(reason.isEmpty());
    }
    // Malformed bytes become replacement characters, not lost text around them.
    EXPECT_EQ(decodeReportQuery("a%FFb%C3"), QStringLiteral("a\uFFFDb\uFFFD"));
}

QByteArray decodeQuotedPrintable(const QByteArray &body)
{
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); ++i) {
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

TEST(NotepadMail, CarriesTheNotesAsQuotedPrintableBody)
{
    const QString notes = QStringLiteral("04.12.2026 21:40:05 # Die Ärzte - Männer sind Schweine\n"
                                         ".\n"
                                         "trailing blank \n")
            + QString(200, u'x') + u'\n';
    const QByteArray mail = composeNotepadMail(QStringLiteral("dienst@kestrune.example"),
            QStringLiteral("max@example.de"), notes,
            QDateTime(QDate(2026, 12, 4), QTime(21, 45, 0), Qt::UTC));
    const qsizetype split = mail.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    const QByteArray head = mail.left(split);
    EXPECT_TRUE(head.contains("To: max@example.de\r\n"));
    EXPECT_TRUE(head.contains("From: dienst@kestrune.example\r\n"));
    EXPECT_TRUE(head.contains("Date: Fri, 04 Dec 2026 21:45:00 +0000\r\n"));
    EXPECT_TRUE((head + "\r\n").contains("Content-Transfer-Encoding: quoted-printable\r\n"));
    const QByteArray body = mail.mid(split + 4);
    for (const QByteArray &line : body.split('\n')) {
        EXPECT_LE(line.size(), 77) << "76 characters and the CR";
        EXPECT_FALSE(line.startsWith('.')) << "a leading dot would end the SMTP data";
    }
    EXPECT_EQ(QString::fromUtf8(decodeQuotedPrintable(body)), notes + u'\n');
}

} // namespace
