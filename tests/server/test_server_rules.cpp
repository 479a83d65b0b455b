#include "FaultReport.h"
#include "HttpRules.h"
#include "RateLimiter.h"
#include "MailSender.h"
#include "NotepadRequest.h"
#include "ServiceFixture.h"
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

TEST(HttpRules, AnswersOneRangeOrTheWholeFile)
{
    const struct {
        const char *header;
        RangeChoice::Kind kind;
        qint64 first, last;
    } cases[] = {
        { "bytes=0-2", RangeChoice::Part, 0, 2 },
        { "bytes=5-", RangeChoice::Part, 5, 99 },
        { "bytes=90-200", RangeChoice::Part, 90, 99 },
        { "bytes=-10", RangeChoice::Part, 90, 99 },
        { "bytes=-500", RangeChoice::Part, 0, 99 },
        { "bytes=100-", RangeChoice::Unsatisfiable, 0, 0 },
        { "bytes=-0", RangeChoice::Unsatisfiable, 0, 0 },
        // Several ranges, even two, are answered with the whole file.
        { "bytes=0-,0-", RangeChoice::Whole, 0, 0 },
        { "bytes=0-1,5-6", RangeChoice::Whole, 0, 0 },
        // Malformed: ignored, the whole file.
        { "bytes=5-2", RangeChoice::Whole, 0, 0 },
        { "bytes=a-b", RangeChoice::Whole, 0, 0 },
        { "items=0-2", RangeChoice::Whole, 0, 0 },
        { "bytes=", RangeChoice::Whole, 0, 0 },
    };
    for (const auto &c : cases) {
        const RangeChoice r = chooseRange(c.header, 100);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        if (c.kind == RangeChoice::Part) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.last, c.last) << c.header;
        }
    }
    QByteArray many = "bytes=";
    for (int i = 0; i < 1000; ++i)
        many += "0-,";
    EXPECT_EQ(chooseRange(many, 100).kind, RangeChoice::Whole);
}

TEST(HttpRules, TellsWhenACachedCopyIsCurrent)
{
    const QDateTime modified(QDate(2026, 12, 4), QTime(21, 40, 5), Qt::UTC);
    EXPECT_EQ(httpDate(modified), "Fri, 04 Dec 2026 21:40:05 GMT");
    EXPECT_EQ(parseHttpDate("Fri, 04 Dec 2026 21:40:05 GMT"), modified);
    const QByteArray etag = "\"abc\"";
    const struct {
        const char *ifNoneMatch, *ifModifiedSince;
        bool notModified;
    } cases[] = {
        { "\"abc\"", "", true },
        { "W/\"abc\"", "", true },
        { "\"x\", \"abc\"", "", true },
        { "*", "", true },
        { "\"other\"", "Fri, 04 Dec 2026 21:40:05 GMT", false }, // the tag wins
        { "", "Fri, 04 Dec 2026 21:40:05 GMT", true },
        { "", "Sat, 05 Dec 2026 00:00:00 GMT", true },
        { "", "Fri, 04 Dec 2026 21:40:04 GMT", false },
        { "", "kein Datum", false },
        { "", "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isNotModified(c.ifNoneMatch, c.ifModifiedSince, etag, modified), c.notModified)
                << c.ifNoneMatch << " / " << c.ifModifiedSince;
    EXPECT_TRUE(rangeStillValid("", etag, modified));
    EXPECT_TRUE(rangeStillValid("\"abc\"", etag, modified));
    EXPECT_FALSE(rangeStillValid("\"old\"", etag, modified));
    EXPECT_FALSE(rangeStillValid("W/\"abc\"", etag, modified)) << "If-Range compares strongly";
    EXPECT_TRUE(rangeStillValid("Fri, 04 Dec 2026 21:40:05 GMT", etag, modified));
}

TEST(HttpRules, TakesTheClientFromTrustedProxiesOnly)
{
    const QStringList proxies { QStringLiteral("127.0.0.1") };
    const struct {
        const char *peer;
        const char *forwarded;
        const char *client;
    } cases[] = {
        { "127.0.0.1", "203.0.113.7", "203.0.113.7" },
        // What the client wrote itself comes first; the proxy appends the real peer.
        { "127.0.0.1", "1.2.3.4, 203.0.113.7", "203.0.113.7" },
        { "127.0.0.1", "2001:db8::1", "2001:db8::1" },
        { "127.0.0.1", "unsinn", "127.0.0.1" },
        { "127.0.0.1", "", "127.0.0.1" },
        { "198.51.100.2", "203.0.113.7", "198.51.100.2" }, // not a trusted proxy
    };
    for (const auto &c : cases)
        EXPECT_EQ(clientAddress(QString::fromLatin1(c.peer), c.forwarded, proxies),
                QString::fromLatin1(c.client))
                << c.peer << " " << c.forwarded;
}

TEST(RateLimiter, CountsEachKeyOverTheLastHour)
{
    RateLimiter limits;
    const auto t0 = RateLimiter::Clock::now();
    const auto take = [&](const char *client, const char *to, RateLimiter::Clock::time_point t) {
        return limits.take({ { QString::fromLatin1(client), 2 }, { QString::fromLatin1(to), 3 },
                                   { QStringLiteral("*"), 4 } },
                t);
    };
    EXPECT_EQ(take("a", "x", t0), -1);
    EXPECT_EQ(take("a", "x", t0), -1);
    EXPECT_EQ(take("a", "y", t0), 0) << "the client's third";
    EXPECT_EQ(take("b", "x", t0), -1);
    EXPECT_EQ(take("c", "x", t0), 1) << "the recipient's fourth; nothing taken";
    EXPECT_EQ(take("c", "y", t0), -1);
    EXPECT_EQ(take("d", "z", t0), 2) << "the fifth in all";
    EXPECT_EQ(take("a", "x", t0 + std::chrono::minutes(61)), -1) << "an hour later";
}

TEST(NotepadMail, AsksInGermanToConfirmTheAddress)
{
    const QByteArray mail = composeConfirmationMail(QStringLiteral("dienst@kestrune.example"),
            QStringLiteral("max@example.de"),
            QStringLiteral("https://radio.example.org/bestaetigen?t=0123456789abcdef0123456789abcdef"),
            QDateTime(QDate(2026, 12, 4), QTime(21, 45, 0), Qt::UTC));
    EXPECT_TRUE(mail.contains("Subject: =?UTF-8?Q?Kestrune_-_E-Mail-Adresse_best=C3=A4tigen?=\r\n"));
    const QString body = QString::fromUtf8(decodeQuotedPrintable(mail.mid(mail.indexOf("\r\n\r\n") + 4)));
    EXPECT_TRUE(body.contains(
            QStringLiteral("https://radio.example.org/bestaetigen?t=0123456789abcdef0123456789abcdef\n")))
            << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("24 Stunden")));
}

} // namespace
