/*
 * Renders a health overview (the last run's figures and the longest-failing stations) as plain
 * text or as an HTML page. Both renderings take the same label-value pairs from runFigures, so
 * they show the same figures, and ages are measured against the last run's start.
 */
#include "HealthReport.h"

#include <QDateTime>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

QString when(qint64 utcSeconds)
{
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC).toString(u"yyyy-MM-dd HH:mm 'UTC'"_s);
}

QString duration(qint64 ms)
{
    // Rounds to whole seconds: 61 499 ms gives 61 s and prints as "1 min 1 s"; 499 ms gives "0 s".
    const qint64 s = (ms + 500) / 1000;
    if (s >= 60)
        return QString::number(s / 60) + u" min "_s + QString::number(s % 60) + u" s"_s;
    return QString::number(s) + u" s"_s;
}

QString days(qint64 seconds)
{
    // From one day on, days with one decimal (129 600 s is "1.5 Tage"); below that, whole hours
    // rounded down (5 399 s is "1 Std.").
    const double d = double(seconds) / 86400.0;
    if (d >= 1.0)
        return QString::number(d, 'f', 1) + u" Tage"_s;
    return QString::number(seconds / 3600) + u" Std."_s;
}

struct Figure {
    QString label;
    QString value;
};

QList<Figure> runFigures(const CheckRun &r)
{
    // One list for both renderings; the publish line prefers a held-back reason over a revision,
    // and an empty revision means nothing was published.
    return {
        { u"Beginn"_s, when(r.started) },
        { u"Dauer"_s, duration(r.durationMs) + (r.complete ? QString() : u" (nicht beendet)"_s) },
        { u"Geprüft"_s, QString::number(r.checked) },
        { u"Erreichbar"_s, QString::number(r.reachable) },
        { u"Fehlerhaft"_s, QString::number(r.failing) },
        { u"Gestrichen"_s, QString::number(r.dropped) },
        { u"Umgezogen"_s, QString::number(r.moved) },
        { u"Bitrate korrigiert"_s, QString::number(r.corrected) },
        { u"Veröffentlicht"_s,
                !r.held.isEmpty() ? u"nein, zurückgehalten: "_s + r.held
                                + u" (nach Prüfung freigeben: kestrune-server check --freigeben)"_s
                        : r.revision.isEmpty() ? u"nichts geändert"_s
                                               : u"Revision "_s + r.revision },
    };
}

} // namespace

HealthOverview readOverview(HealthStore &store, int failingLimit)
{
    return { store.lastRun(), store.failingLongest(failingLimit) };
}

QString reportText(const HealthOverview &o)
{
    QString out;
    if (!o.lastRun) {
        out += u"Noch keine Senderprüfung gelaufen.\n"_s;
    } else {
        out += u"Letzte Senderprüfung\n"_s;
        for (const Figure &f : runFigures(*o.lastRun))
            out += u"  "_s + f.label + u": "_s + f.value + u'\n';
    }
    // Ages are measured to the last run's start, not to the reading time, so they match what that
    // run saw; the clock is used only when no run exists.
    const qint64 now = o.lastRun ? o.lastRun->started : QDateTime::currentSecsSinceEpoch();
    out += u"\nAm längsten fehlerhaft\n"_s;
    if (o.failingLongest.isEmpty())
        out += u"  keine\n"_s;
    for (const FailingStation &s : o.failingLongest) {
        // A failing-since later than the reference time shows as zero, never as a negative age.
        out += u"  Nr "_s + QString::number(s.nr) + u", seit "_s + when(s.failingSince) + u" ("_s
                + days(std::max<qint64>(0, now - s.failingSince)) + u", "_s
                + QString::number(s.failedChecks) + u" Prüfungen): "_s + s.failure + u"\n    "_s
                + s.url + u'\n';
    }
    return out;
}

QString reportPage(const HealthOverview &o)
{
    QString body = u"<h1>Senderprüfung</h1>\n"_s;
    if (!o.lastRun) {
        body += u"<p>Noch keine Senderprüfung gelaufen.</p>\n"_s;
    } else {
        body += u"<h2>Letzter Lauf</h2>\n<table>\n"_s;
        // Every label and value is escaped, since the held-back reason comes from the stored run
        // record.
        for (const Figure &f : runFigures(*o.lastRun))
            body += u"<tr><th scope=\"row\">"_s + f.label.toHtmlEscaped() + u"</th><td>"_s
                    + f.value.toHtmlEscaped() + u"</td></tr>\n"_s;
        body += u"</table>\n"_s;
    }
    body += u"<h2>Am längsten fehlerhaft</h2>\n"_s;
    if (o.failingLongest.isEmpty()) {
        body += u"<p>Keine.</p>\n"_s;
    } else {
        body += u"<table>\n<tr><th>Nr</th><th>Fehlerhaft seit</th><th>Prüfungen</th><th>Grund</th>"
                "<th>Adresse</th></tr>\n"_s;
        // Failure and address are escaped; number and time are produced here.
        for (const FailingStation &s : o.failingLongest)
            body += u"<tr><td>"_s + QString::number(s.nr) + u"</td><td>"_s + when(s.failingSince)
                    + u"</td><td>"_s + QString::number(s.failedChecks) + u"</td><td>"_s
                    + s.failure.toHtmlEscaped() + u"</td><td>"_s + s.url.toHtmlEscaped()
                    + u"</td></tr>\n"_s;
        body += u"</table>\n"_s;
    }
    return u"<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Senderprüfung</title>\n</head>\n<body>\n"_s
            + body + u"</body>\n</html>\n"_s;
}
