#include "NotepadController.h"

#include "MessageBox.h"
#include "StationDatabase.h"
#include "frmMerkzettel.h"

#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
// Part of the hint lblSong shows before anything plays.
const QString kIdleText = u"Wiedergabe durch Klick auf den Button"_s;
} // namespace

NotepadController::NotepadController(QWidget *mainWindow, QLabel *lblSong,
        QToolButton *btnMekzettel, StationDatabase &db, NotepadMailService mail,
        QString serverBaseUrl)
    : QObject(mainWindow)
    , m_main(mainWindow)
    , m_lblSong(lblSong)
    , m_db(db)
    , m_mail(std::move(mail))
    , m_serverBaseUrl(std::move(serverBaseUrl))
    , m_store(new NotepadStore(db, this))
{
    m_lblSong->installEventFilter(this);
    connect(btnMekzettel, &QToolButton::clicked, this, &NotepadController::btnMekzettel_Click);
    btnMekzettel->setEnabled(true);
}

bool NotepadController::isOpen() const
{
    return m_window && m_window->isVisible();
}

frmMerkzettel *NotepadController::window() const
{
    return isOpen() ? m_window.data() : nullptr;
}

QString NotepadController::noteLine(const QDateTime &when, const QString &title)
{
    return when.toString(u"dd.MM.yyyy hh:mm:ss"_s) + u" # "_s + title;
}

bool NotepadController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_lblSong
            && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)) {
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        // The label takes its right press, so that the release comes back to it; a left
        // press goes on to the window, which is dragged by it.
        if (type == QEvent::MouseButtonPress)
            return button == Qt::RightButton;
        lblSong_MouseUp(button);
        return button == Qt::RightButton;
    }
    return QObject::eventFilter(watched, event);
}

void NotepadController::lblSong_MouseUp(Qt::MouseButton button)
{
    const QString text = m_lblSong->text().trimmed();
    if (text.contains(kIdleText) || button != Qt::RightButton || text.size() <= 3)
        return;
    const QString line = noteLine(QDateTime::currentDateTime(), text);
    // A line the table does not take now is held by the store and written later; the
    // window shows it either way.
    const NotepadStore::Entry entry = m_store->note(line);
    if (frmMerkzettel *open = window()) {
        open->addNote(entry);
        open->raise();
        open->activateWindow();
        open->Form_Activate();
        return;
    }
    openWindow()->show();
}

void NotepadController::btnMekzettel_Click()
{
    if (frmMerkzettel *open = window()) { // already open without modality: bring it up
        open->raise();
        open->activateWindow();
        return;
    }
    openWindow()->open();
}

frmMerkzettel *NotepadController::openWindow()
{
    m_window = new frmMerkzettel(m_main, m_db, *m_store, m_mail, m_serverBaseUrl);
    return m_window;
}

void NotepadController::unload()
{
    if (frmMerkzettel *open = window())
        open->close();
    if (m_store->flush())
        return;
    // Told once and not waited for: the lines are kept beside the list, which the
    // next start stores; deletions not written leave their lines in the notepad.
    const QStringList lines = m_store->unsavedLines();
    const bool kept = m_store->keepPending();
    QString text = u"Der Merkzettel konnte nicht gespeichert werden: "_s + m_store->failureText();
    if (!lines.isEmpty() && kept)
        text += u"\n\nDie neuen Einträge sind aufbewahrt und kommen beim nächsten Start in den "
                "Merkzettel, sobald die Senderliste frei ist:\n"_s
                + lines.join(u'\n');
    else if (!lines.isEmpty())
        text += u"\n\nDiese Einträge gehen beim Beenden verloren:\n"_s + lines.join(u'\n');
    if (m_store->hasDeletions())
        text += u"\n\nGelöschte Einträge bleiben im Merkzettel."_s;
    MsgBox(text, MessageBox::kExclamation, u"Fehler!"_s);
}
