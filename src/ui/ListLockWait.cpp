/*
 * Saves the title label's text and shows a waiting note in its place, then calls check every
 * kRetryMs. The locked message is posted through the event loop so that it appears over the shown
 * window. The first result other than DatabaseLocked stops the timer and restores the label. Ready
 * then calls loaded and reports it; any other result closes the status window.
 */
#include "ListLockWait.h"

#include "frmStatus.h"

#include <QLabel>

using namespace Qt::StringLiterals;

const QString ListLockWait::kLockedText =
        u"\nDie Senderliste ist gerade durch ein anderes Programm gesperrt. Kestrune lädt "
        "sie, sobald das andere Programm sie freigibt."_s;

namespace {
const QString kWaitingSongText =
        u"Senderliste gesperrt: Kestrune lädt sie, sobald das andere Programm sie freigibt"_s;
} // namespace

ListLockWait::ListLockWait(const Controls &controls, std::function<StartupFilesResult()> check,
        std::function<void()> loaded, QObject *parent)
    : QObject(parent)
    , m_c(controls)
    , m_check(std::move(check))
    , m_loaded(std::move(loaded))
{
    // Kept so that retry can put it back.
    m_songText = m_c.song->text();
    m_c.song->setText(kWaitingSongText);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ListLockWait::retry);
    m_retry.start();
    // After the window has been shown: the message stands over it.
    QMetaObject::invokeMethod(
            this,
            [this] {
                // waiting() is false once a retry has stopped the timer, so the message is not
                // shown after the list is already settled.
                if (waiting())
                    frmStatus::ShowStatus(
                            m_c.window, kLockedText, true); // until the list is loaded
            },
            Qt::QueuedConnection);
}

void ListLockWait::retry()
{
    const StartupFilesResult result = m_check();
    if (result == StartupFilesResult::DatabaseLocked)
        return;
    m_retry.stop();
    // The text is restored only while the label still shows the waiting note; a title set in the
    // meantime stays.
    if (m_c.song->text() == kWaitingSongText)
        m_c.song->setText(m_songText);
    if (result != StartupFilesResult::Ready) {
        // Its message was shown; the window stays without the list.
        if (frmStatus *status = frmStatus::current())
            status->close();
        return;
    }
    m_loaded();
    frmStatus::ShowStatus(m_c.window, u"\nDie Senderliste ist wieder frei und wurde geladen."_s);
}
