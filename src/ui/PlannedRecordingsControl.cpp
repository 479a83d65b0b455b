/*
 * Connects one PlannedRecordings engine to the main window: the menu entry that opens the planning
 * window, the red mark label, and the status window. The engine exists only between start and
 * shutdown, and every public method checks m_recordings, so calls outside that span do nothing or
 * return empty. showActive refreshes the mark and emits activeChanged; it runs on start, on
 * shutdown and on each activeChanged of the engine. shutdown deletes the planning window before
 * the engine, because that window works on the engine's store.
 */
#include "PlannedRecordingsControl.h"

#include "PlannedRecordings.h"
#include "Recorder.h"
#include "SkinLayout.h"
#include "StationDatabase.h"
#include "frmAufnahmePlan.h"
#include "frmStatus.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QWidget>

using namespace Qt::StringLiterals;

PlannedRecordingsControl::PlannedRecordingsControl(QWidget *window, QMenu *menu,
        StationDatabase &db, const Recorder &recorder, std::function<qint16()> currentNr,
        QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_db(db)
    , m_recorder(recorder)
    , m_currentNr(std::move(currentNr))
{
    // Triggering the entry calls openPlanWindow, which returns at once while there is no engine;
    // keeping the entry disabled covers that span.
    m_planAction = menu->addAction(
            u"Aufnahme planen …"_s, this, &PlannedRecordingsControl::openPlanWindow);
    m_planAction->setObjectName(u"actPlanRecording"_s);
    m_planAction->setEnabled(false); // until the list is there

    // The label is a child of the window, placed on the skin's fixed rectangle, and stays hidden
    // until showActive finds a running recording.
    m_mark = new QLabel(window);
    m_mark->setObjectName(u"lblPlannedRecording"_s);
    m_mark->setGeometry(SkinLayout::lblPlannedRecording);
    m_mark->setAlignment(Qt::AlignCenter);
    m_mark->setStyleSheet(u"color: #FF3030; background: transparent;"_s);
    QFont f = m_mark->font();
    f.setPointSize(9);
    f.setBold(true);
    m_mark->setFont(f);
    m_mark->setAccessibleName(u"Geplante Aufnahme"_s);
    m_mark->hide();
}

PlannedRecordingsControl::~PlannedRecordingsControl() = default;

void PlannedRecordingsControl::start(const QString &databasePath, const QString &recordFolder)
{
    // A second start is ignored, so the engine and its connections exist only once. After shutdown
    // m_recordings is null again, so another start would build a new engine.
    if (m_recordings)
        return;
    // The engine looks stations up by number through this callback: URL, name and link from the
    // database, or nullopt for a number the database does not return.
    m_recordings = new PlannedRecordings(
            databasePath,
            [this](qint16 nr) -> std::optional<PlannedRecordings::StationSource> {
                const std::optional<Station> s = m_db.loadStation(nr);
                if (!s)
                    return std::nullopt;
                return PlannedRecordings::StationSource { s->SenderUrl, s->SenderName,
                    s->SenderLink };
            },
            this);
    m_recordings->setFolder(recordFolder);
    // The lambda reads the recorder each time the engine calls it, so option changes made after
    // start take effect.
    m_recordings->setTitleOptions([this] {
        return PlannedRecordings::TitleOptions { m_recorder.dropShortTitles(),
            m_recorder.skipRecordedTitles() };
    });
    // Each engine message goes to the status window, preceded by a line break like the program's
    // other status texts.
    connect(m_recordings, &PlannedRecordings::message, this,
            [this](const QString &text) { frmStatus::ShowStatus(m_window, u"\n"_s + text); });
    connect(m_recordings, &PlannedRecordings::activeChanged, this,
            &PlannedRecordingsControl::showActive);
    m_planAction->setEnabled(true);
    m_recordings->start();
    // Called directly so the mark shows recordings already running after start, without waiting
    // for the engine's first signal.
    showActive();
}

void PlannedRecordingsControl::shutdown()
{
    // Deleting a null QPointer does nothing, so shutdown also works with no planning window open.
    delete m_dialog; // it holds the store that goes next
    delete m_recordings; // each run frees its stream and closes its file
    // Reset so openPlanWindow, statusLines and showActive treat the engine as gone.
    m_recordings = nullptr;
    m_planAction->setEnabled(false);
    // With no engine, this hides the mark and still emits activeChanged.
    showActive();
}

void PlannedRecordingsControl::openPlanWindow()
{
    if (!m_recordings)
        return;
    // The QPointer clears itself when the closed window deletes itself (WA_DeleteOnClose), so the
    // next call opens a new one.
    if (m_dialog) { // one planning window
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    // The choices are built from the full list each time the window opens, as number and name
    // pairs. The station offered first is asked of m_currentNr at that moment.
    QList<frmAufnahmePlan::StationChoice> stations;
    const StationDatabase::ListResult all = m_db.fullList();
    stations.reserve(all.rows.size());
    for (const StationListRow &row : all.rows)
        stations.append({ row.nr, row.sendername });
    auto *dialog = new frmAufnahmePlan(
            m_recordings->store(), stations, m_currentNr(),
            [] { return QDateTime::currentDateTime(); }, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    // Every change the window reports makes the engine reload its plans.
    connect(dialog, &frmAufnahmePlan::plansChanged, m_recordings, &PlannedRecordings::reload);
    dialog->show();
}

QString PlannedRecordingsControl::statusLines() const
{
    if (!m_recordings)
        return {};
    // Empty lines are dropped, so an empty status text gives an empty result. Example: "Radio Süd,
    // noch 0:42 Std." becomes "Aufnahme: Radio Süd, noch 0:42 Std.".
    QStringList lines = m_recordings->statusText().split(u'\n', Qt::SkipEmptyParts);
    for (QString &line : lines)
        line.prepend(u"Aufnahme: "_s);
    return lines.join(u'\n');
}

void PlannedRecordingsControl::showActive()
{
    // No engine counts as nothing running.
    const QList<PlannedRecordings::Active> active =
            m_recordings ? m_recordings->active() : QList<PlannedRecordings::Active> {};
    if (active.isEmpty()) {
        m_mark->hide();
    } else {
        // The one ending last says how long recording goes on.
        QDateTime until = active.first().until;
        // Example: recordings ending at 14:00 and 15:30 give 15:30.
        for (const PlannedRecordings::Active &a : active)
            until = qMax(until, a.until);
        // The remaining time is measured from the engine's currentTime, not from the system clock.
        m_mark->setText(
                u"● "_s + PlannedRecordings::remainingText(m_recordings->currentTime(), until));
        // The label shows only the latest end; the tooltip and the accessible description carry
        // one line per recording.
        const QString lines = statusLines();
        m_mark->setToolTip(u"Geplante Aufnahme läuft\n"_s + lines);
        m_mark->setAccessibleDescription(lines);
        m_mark->show();
    }
    // Emitted on every call, also when the mark was hidden or nothing changed.
    emit activeChanged();
}
