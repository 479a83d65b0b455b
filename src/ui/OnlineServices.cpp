/*
 * Connects the main window's online buttons and two timers to a ListUpdater and an UpdateCheck,
 * both owned here. The updater reports through hooks that show, finish and close the current
 * status window, and it refills the list through the caller's callback. start() arms a one-shot
 * delay for the list check and a repeating timer for the program-update check. The info and update
 * dialogs are remembered in m_info and m_update, which their handlers check before creating
 * another one.
 */
#include "OnlineServices.h"

#include "DesktopServices.h"
#include "ListUpdate.h"
#include "MessageBox.h"
#include "ProgramVersion.h"
#include "StationDatabase.h"
#include "UpdateCheck.h"
#include "frmInfo.h"
#include "frmStatus.h"
#include "frmUpdate.h"

#include <QGuiApplication>
#include <QToolButton>

using namespace Qt::StringLiterals;

// The main window is the QObject parent, so this object is destroyed with it.
OnlineServices::OnlineServices(QWidget *mainWindow, const Controls &controls, StationDatabase &db,
        const AppPaths &paths, QString serverBaseUrl, std::function<QString()> webTag,
        std::function<void()> refillList)
    : QObject(mainWindow)
    , m_main(mainWindow)
    , m_c(controls)
    , m_db(db)
    , m_paths(paths)
    , m_base(std::move(serverBaseUrl))
    , m_webTag(std::move(webTag))
{
    ListUpdater::Hooks hooks;
    // showStatus and finishStatus differ only in the third argument that showStatus passes to
    // ShowStatus.
    hooks.showStatus = [this](const QString &text) { frmStatus::ShowStatus(m_main, text, true); };
    hooks.finishStatus = [this](const QString &text) { frmStatus::ShowStatus(m_main, text); };
    // Closes whatever status window is current, if one is.
    hooks.unloadStatus = [] {
        if (frmStatus *status = frmStatus::current())
            status->close();
    };
    hooks.refillList = std::move(refillList);
    m_lists = std::make_unique<ListUpdater>(m_db, m_paths.ListUpdateUrl, std::move(hooks));
    m_updates = std::make_unique<UpdateCheck>(
            m_paths.VersionUrl, QString::fromLatin1(ProgramVersion::kText));

    // Single shot, and Timer3_Timer stops it as well, so the list check runs at most once per
    // start().
    m_Timer3.setSingleShot(true);
    connect(&m_Timer3, &QTimer::timeout, this, &OnlineServices::Timer3_Timer);
    connect(&m_tmrUpdate, &QTimer::timeout, this, &OnlineServices::tmrUpdate_Timer);
    connect(m_c.MyButton3, &QToolButton::clicked, this, &OnlineServices::MyButton3_Click);
    connect(m_c.btnWeb, &QToolButton::clicked, this, &OnlineServices::btnWeb_Click);
    connect(m_c.btnExplorer, &QToolButton::clicked, this, &OnlineServices::btnExplorer_Click);
    connect(m_c.MyButton7, &QToolButton::clicked, this, &OnlineServices::MyButton7_Click);
    connect(m_c.MyButton6, &QToolButton::clicked, this, &OnlineServices::MyButton6_Click);
    // The buttons are enabled only after their handlers are connected.
    for (QToolButton *b :
            { m_c.MyButton3, m_c.btnWeb, m_c.btnExplorer, m_c.MyButton7, m_c.MyButton6 })
        b->setEnabled(true);
}

OnlineServices::~OnlineServices() = default;

bool OnlineServices::dialogOpen() const
{
    return m_info || m_update;
}

frmInfo *OnlineServices::infoWindow() const
{
    return m_info;
}

frmUpdate *OnlineServices::updateWindow() const
{
    return m_update;
}

void OnlineServices::start(const Timing &timing)
{
    // A negative delay skips the list check for this start.
    if (timing.listCheckDelayMs >= 0)
        m_Timer3.start(timing.listCheckDelayMs);
    // Repeats until tmrUpdate_Timer gets a result other than Wait.
    m_tmrUpdate.start(timing.updateCheckIntervalMs);
}

void OnlineServices::MyButton3_Click()
{
    m_main->setCursor(Qt::WaitCursor);
    // On failure the cursor is reset before the message box opens.
    if (!m_lists->ListUpdate()) {
        m_main->unsetCursor();
        MsgBox(u"Die Senderliste konnte nicht aktualisiert werden!"_s, MessageBox::kExclamation,
                u"Fehler!"_s);
    }
    m_main->unsetCursor();
}

void OnlineServices::Timer3_Timer()
{
    m_Timer3.stop();
    // Each application-wide override cursor is paired with exactly one restore, on the failure
    // path and on the success path.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!m_lists->ListUpdateCheck()) {
        QGuiApplication::restoreOverrideCursor();
        MsgBox(u"Die Senderliste konnte nicht aktualisiert werden!"_s, MessageBox::kExclamation,
                u"Fehler!"_s);
        return;
    }
    QGuiApplication::restoreOverrideCursor();
}

void OnlineServices::tmrUpdate_Timer()
{
    const UpdateCheck::Tick tick = m_updates->tmrUpdate_Timer();
    // Wait means the check has no answer yet, so the timer keeps firing.
    if (tick == UpdateCheck::Tick::Wait)
        return;
    m_tmrUpdate.stop(); // once per run, whatever the check found
    // Only ShowNotice opens the dialog, and only when none is open already.
    if (tick != UpdateCheck::Tick::ShowNotice || m_update)
        return;
    m_update = new frmUpdate(m_main, m_base + u"/pages/download.php"_s);
    m_update->setAttribute(Qt::WA_DeleteOnClose);
    // The main window is the context, so the connection ends with it; kEndProgram closes the main
    // window.
    connect(m_update, &QDialog::finished, m_main, [this](int result) {
        if (result == frmUpdate::kEndProgram)
            m_main->close(); // the new version can be installed
    });
    // open() shows the dialog window-modal and returns at once.
    m_update->open();
}

void OnlineServices::btnWeb_Click()
{
    const QString link = m_webTag();
    // An empty tag or "?" opens nothing.
    if (link.isEmpty() || link == u"?")
        return;
    DesktopServices::openUrl(QUrl(link));
}

void OnlineServices::btnExplorer_Click()
{
    openRecordFolder(m_paths.RecordFolder);
}

void OnlineServices::MyButton7_Click()
{
    // A false result from openUrl shows the error box.
    if (!DesktopServices::openUrl(QUrl(m_base + u"/hilfe"_s)))
        MsgBox(u"Die Hilfe-Datei konnte nicht aufgerufen werden!"_s, MessageBox::kExclamation,
                u"Ungültiger Link!"_s);
}

void OnlineServices::MyButton6_Click()
{
    // Only one info dialog is open at a time.
    if (m_info)
        return;
    frmInfo::Content content;
    content.version = QString::fromLatin1(ProgramVersion::kText);
    // When no settings can be read, the list date and revision keep their defaults.
    if (const auto settings = m_db.readSettings()) {
        content.listDatum = settings->Datum;
        content.listRevision = settings->Revision;
    }
    content.recordFolder = m_paths.RecordFolder;
    content.homePage = m_base + u"/"_s;
    m_info = new frmInfo(m_main, content);
    m_info->setAttribute(Qt::WA_DeleteOnClose);
    m_info->open();
}
