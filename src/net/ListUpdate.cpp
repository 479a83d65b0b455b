/*
 * Downloads the station list from m_url and, if its revision differs from the stored one, writes
 * it into the station database. The user is kept informed through the status hooks and message
 * boxes. ListUpdateCheck forces an update when the stored revision is "0". ListUpdate tries the
 * text download and then the plain HTTP one, and parses the file. It then applies the rows in a
 * single database update that reports progress per row, refills the list and reports skipped
 * lines. Events are processed between steps, without user input, so the status window repaints.
 */
#include "ListUpdate.h"

#include "Downloads.h"
#include "ListUpdateFile.h"
#include "MessageBox.h"
#include "StationDatabase.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {
// A download shorter than this many characters is taken as no list at all.
constexpr qsizetype kMinimumFileLength = 100;

void processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

ListUpdater::ListUpdater(StationDatabase &db, QString listUpdateUrl, Hooks hooks)
    : m_db(db)
    , m_url(std::move(listUpdateUrl))
    , m_hooks(std::move(hooks))
{
}

bool ListUpdater::libraryPresent()
{
    if (httpsAvailable())
        return true;
    // Shown when libcurl cannot speak HTTPS.
    MsgBox(u"Die Datei 'wininet.dll' fehlt! Bitte installieren Sie Kestrune neu."_s,
            MessageBox::kCritical, u"Fehler!"_s);
    return false;
}

bool ListUpdater::ListUpdateCheck()
{
    if (!libraryPresent())
        return false;
    const auto settings = m_db.readSettings();
    // Missing settings do not force an update; only a stored revision of exactly "0" does. The
    // return value is false only when HTTPS is not available.
    if (settings && settings->Revision == u"0") {
        MsgBox(u"Die Liste der Radiosender ist veraltet und wird jetzt aktualisiert."_s,
                MessageBox::kInformation, u"Hinweis"_s);
        ListUpdate();
    }
    return true;
}

void ListUpdater::showProgress(int line, int total, bool force)
{
    // Every line would repaint the status window thousands of times a second; a few
    // dozen times a second look the same.
    if (!force && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < m_progressIntervalMs)
        return;
    m_sinceProgress.start();
    m_hooks.showStatus(
            u"\nListe einlesen "_s + QString::number(line) + u" von "_s + QString::number(total));
    processPendingEvents();
}

bool ListUpdater::ListUpdate()
{
    if (!libraryPresent())
        return false;
    const auto stored = m_db.readSettings();
    m_hooks.showStatus(u"\nVerbindung herstellen ..."_s);
    processPendingEvents();

    long status = 0;
    QString text = InetGetText(m_url, 0, &status, m_limits);
    // Any status other than 200 empties the text, so the length check below also catches error
    // pages.
    if (status != 200)
        text.clear(); // an error page is no station list
    // Second attempt with the same address; HttpGetText itself accepts only status 200.
    if (text.size() < kMinimumFileLength)
        text = HttpGetText(m_url, m_limits);
    if (text.size() < kMinimumFileLength) {
        MsgBox(u"Fehler beim Download der Senderliste!"_s, MessageBox::kCritical,
                u"Verbindungsfehler!"_s);
        m_hooks.unloadStatus();
        return false;
    }

    const ListUpdateFile file = parseListUpdateFile(text);
    if (file.error != ListUpdateFile::Error::None) {
        MsgBox(u"Fehler beim Auslesen der Listenupdatedatei!"_s, MessageBox::kCritical,
                u"Auslesefehler!"_s);
        m_hooks.unloadStatus();
        return false;
    }
    // The same revision means nothing new: the status closes and the call still counts as success.
    if (stored && file.revision == stored->Revision) {
        m_hooks.unloadStatus();
        MsgBox(u"Momentan ist kein neues Update der Senderliste vorhanden."_s,
                MessageBox::kInformation, u"Hinweis"_s);
        return true;
    }

    // Invalidated so the first row's progress is shown at once.
    m_sinceProgress.invalidate();
    const StationDatabase::CatalogueUpdate applied =
            m_db.applyCatalogueUpdate(file.rows, file.revision, file.datum, [&](int i) {
                // i is the row's index; lineOf gives its line in the file, so the count matches
                // the file and not the list of rows.
                showProgress(file.lineOf.at(i), file.lineCount, i + 1 == file.rows.size());
            });
    if (!applied.ok) {
        m_hooks.unloadStatus();
        MsgBox(u"Die Senderliste konnte nicht gespeichert werden: "_s + m_db.failureText()
                        + u" Sie bleibt, wie sie war."_s,
                MessageBox::kCritical, u"Fehler!"_s);
        return false;
    }

    m_hooks.showStatus(u"\nListe in Datenbank ..."_s);
    processPendingEvents();
    m_hooks.refillList();
    m_hooks.finishStatus(u"\nListen-Update fertig ..."_s);
    processPendingEvents();

    QString message = u"Die Senderliste wurde erfolgreich aktualisiert."_s;
    // Lines skipped while parsing and rows the database found no station for are reported
    // together: 2 and 1 give "3 Zeilen".
    const int skipped = file.skipped + applied.missing;
    if (skipped == 1)
        message += u"\n\n1 Zeile der Datei wurde übersprungen, weil sie keinen Sender der "
                   "Senderliste beschreibt."_s;
    else if (skipped > 1)
        message += u"\n\n"_s + QString::number(skipped)
                + u" Zeilen der Datei wurden übersprungen, weil sie keinen Sender der "
                  "Senderliste beschreiben."_s;
    MsgBox(message, MessageBox::kInformation, u"Hinweis"_s);
    return true;
}
