/*
 * Shows the notepad as an editable list whose items carry a store key in Qt::UserRole: a row id (>
 * 0) or a held line's number (< 0). The user's edits reach NotepadStore only when the dialog
 * closes. The list is filled from NotepadStore::read. If the table could not be read, a timer
 * rereads it and puts the table's lines at the top. m_shown gathers every key the list has held,
 * so saveNotes can work out the deletions as m_shown less the keys still listed; a stored row the
 * list never held is never passed to remove.
 */
#include "frmMerkzettel.h"

#include "DialogPlacement.h"
#include "IsValidEmail.h"
#include "MessageBox.h"
#include "NotepadPrint.h"
#include "StationDatabase.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The default print dialog runs Qt's modal dialog on the printer and gives true only when the user
// accepts it.
bool qtPrintDialog(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(u"Merkzettel drucken"_s);
    return dialog.exec() == QDialog::Accepted;
}

// A function-local static, so one print dialog is shared by every notepad window. It starts as
// Qt's dialog and is swapped only through setPrintDialog.
frmMerkzettel::PrintDialog &printDialog()
{
    static frmMerkzettel::PrintDialog dialog = qtPrintDialog;
    return dialog;
}

// With autoDefault off, none of these buttons becomes the dialog's default button, so Enter
// pressed in the address field clicks none of them.
QPushButton *button(
        QWidget *parent, const QString &name, const QString &caption, const QString &toolTip)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(toolTip);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Returns the replaced dialog so a test can put it back. An empty function falls back to
// qtPrintDialog, so cmdDrucken_Click never calls an empty function.
frmMerkzettel::PrintDialog frmMerkzettel::setPrintDialog(PrintDialog dialog)
{
    PrintDialog old = printDialog();
    printDialog() = dialog ? std::move(dialog) : PrintDialog(qtPrintDialog);
    return old;
}

frmMerkzettel::frmMerkzettel(QWidget *mainWindow, StationDatabase &db, NotepadStore &store,
        NotepadMailService mail, QString serverBaseUrl)
    : QDialog(mainWindow)
    , m_main(mainWindow)
    , m_db(db)
    , m_store(store)
    , m_mail(std::move(mail))
    , m_serverBaseUrl(std::move(serverBaseUrl))
{
    setObjectName(u"frmMerkzettel"_s);
    setWindowTitle(u"Merkzettel"_s);
    // The dialog is deleted once closed, so done() is the last point at which the list's edits can
    // reach the store.
    setAttribute(Qt::WA_DeleteOnClose);

    m_lstMerkzettel = new QListWidget(this);
    m_lstMerkzettel->setObjectName(u"lstMerkzettel"_s);
    // With single selection, btnMLoeschen_Click has at most one item to remove.
    m_lstMerkzettel->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstMerkzettel->setAccessibleName(u"Notierte Titel"_s);
    m_txtMail = new QLineEdit(this);
    m_txtMail->setObjectName(u"txtMail"_s);
    m_txtMail->setToolTip(u"E-Mail-Adresse"_s);
    auto *mailLabel = new QLabel(u"E-Mail-Adresse:"_s, this);
    mailLabel->setBuddy(m_txtMail);
    m_btnMLoeschen = button(this, u"btnMLoeschen"_s, u"Löschen"_s, u"Markierten Eintrag löschen"_s);
    m_btnALoeschen = button(this, u"btnALoeschen"_s, u"Alle löschen"_s, u"Alle Einträge löschen"_s);
    m_btnSendMail = button(this, u"btnSendMail"_s, u"per E-Mail versenden"_s,
            u"Merkzettel per E-Mail verschicken"_s);
    m_cmdDrucken = button(this, u"cmdDrucken"_s, u"Drucken"_s, u"Merkzettel drucken"_s);
    m_lblHinweis = new QLabel(this);
    m_lblHinweis->setObjectName(u"lblHinweis"_s);
    m_lblHinweis->setWordWrap(true);
    // Light amber on the panel's grey, framed: read at a glance, as the status window is.
    m_lblHinweis->setStyleSheet(u"color: #FFD27A; background: #2a2a2a; border: 1px solid #FFD27A;"
                                " border-radius: 3px; padding: 4px;"_s);
    m_lblHinweis->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_lblHinweis);
    layout->addWidget(m_lstMerkzettel, 1);
    auto *mailRow = new QHBoxLayout;
    mailRow->addWidget(mailLabel);
    mailRow->addWidget(m_txtMail, 1);
    mailRow->addWidget(m_btnSendMail);
    layout->addLayout(mailRow);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_btnMLoeschen);
    buttonRow->addWidget(m_btnALoeschen);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_cmdDrucken);
    layout->addLayout(buttonRow);
    resize(520, 380);

    connect(m_btnMLoeschen, &QPushButton::clicked, this, &frmMerkzettel::btnMLoeschen_Click);
    connect(m_btnALoeschen, &QPushButton::clicked, this, &frmMerkzettel::btnALoeschen_Click);
    connect(m_btnSendMail, &QPushButton::clicked, this, &frmMerkzettel::btnSendMail_Click);
    connect(m_cmdDrucken, &QPushButton::clicked, this, &frmMerkzettel::cmdDrucken_Click);
    // Held lines were written, so their negative keys become row ids in both the items and
    // m_shown. Without this, saveNotes would report the old keys as deleted. Example: rows {-1:
    // 57}; the item keyed -1 gets 57, and m_shown {-1, 3} becomes {57, 3}.
    connect(&m_store, &NotepadStore::stored, this, [this](const QHash<qint64, qint64> &rows) {
        for (int i = 0; i < m_lstMerkzettel->count(); ++i) {
            QListWidgetItem *item = m_lstMerkzettel->item(i);
            const qint64 key = item->data(Qt::UserRole).toLongLong();
            if (rows.contains(key))
                item->setData(Qt::UserRole, rows.value(key));
        }
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            // QSet::remove is true only for a key the list has held, so held lines the window
            // never showed stay out of m_shown.
            if (m_shown.remove(it.key()))
                m_shown.insert(it.value());
        }
    });
    connect(&m_store, &NotepadStore::unsavedChanged, this, &frmMerkzettel::showHint);
    // Half the store's retry period: with kRetryMs at 2000, the table is read again every 1000 ms
    // until it answers.
    m_readAgain.setInterval(NotepadStore::kRetryMs / 2);
    connect(&m_readAgain, &QTimer::timeout, this, &frmMerkzettel::readAgain);

    LoadNotes();
    // Without a settings row the address field stays empty. Nothing in this window writes the
    // address back.
    if (const std::optional<SettingsRow> settings = m_db.readSettings())
        m_txtMail->setText(settings->extra2);
}

void frmMerkzettel::LoadNotes()
{
    // read gives the table's lines less deletions not yet written, then the held lines. When ok is
    // false, only the held lines come, and m_tableRead stays false so readAgain adds the table's
    // lines later.
    const NotepadStore::Contents contents = m_store.read();
    for (const NotepadStore::Entry &e : contents.entries)
        appendEntry(e);
    m_tableRead = contents.ok;
    if (!m_tableRead)
        m_readAgain.start();
    showHint();
}

void frmMerkzettel::appendEntry(const NotepadStore::Entry &entry, int row)
{
    auto *item = new QListWidgetItem(entry.line);
    item->setData(Qt::UserRole, entry.key);
    // A negative row appends. Every key shown joins m_shown, even if the user deletes it later;
    // that is how saveNotes sees it gone.
    m_lstMerkzettel->insertItem(row < 0 ? m_lstMerkzettel->count() : row, item);
    m_shown.insert(entry.key);
}

void frmMerkzettel::readAgain()
{
    const NotepadStore::Contents contents = m_store.read();
    // On failure the timer keeps running and the next tick tries again.
    if (!contents.ok)
        return;
    m_readAgain.stop();
    m_tableRead = true;
    // The table's lines go before those noted meanwhile, in their stored order.
    int row = 0;
    const bool wasEmpty = m_lstMerkzettel->count() == 0;
    for (const NotepadStore::Entry &e : contents.entries) {
        // Only table rows not yet in m_shown are inserted. This skips held lines that were already
        // listed and became rows through stored, and rows the user already deleted from the list.
        // Inserting at row++ keeps stored order ahead of lines noted meanwhile: a list [-1] with
        // table rows 4 and 9 becomes [4, 9, -1].
        if (e.key > 0 && !m_shown.contains(e.key))
            appendEntry(e, row++);
    }
    // Form_Activate may have turned the buttons off for an empty list. The first row is selected
    // only when the list was empty, so an existing selection is not moved.
    if (row > 0) {
        setButtonsEnabled(true);
        if (wasEmpty)
            m_lstMerkzettel->setCurrentRow(0);
    }
    showHint();
}

void frmMerkzettel::showHint()
{
    const bool held = m_store.hasHeldLines();
    const bool deleted = m_store.hasDeletions();
    QString text;
    // The text starts with the database's failure text. The next clause depends on Failure::Busy
    // versus any other failure, then on which of "table unread", "lines held" and "deletions
    // pending" apply. With none of them the text is empty and the label is hidden. Being connected
    // to unsavedChanged keeps this current while the store retries.
    if (!m_tableRead || held || deleted) {
        // Says what waits and that it is stored by itself: nothing is lost meanwhile.
        text = m_db.failureText()
                + (m_db.lastFailure() == StationDatabase::Failure::Busy
                                ? u" Sobald sie frei ist, "_s
                                : u" Sobald sie wieder beschreibbar ist, "_s);
        if (!m_tableRead && held)
            text += u"erscheinen die gespeicherten Einträge, und neue Einträge werden "
                    "gespeichert; bis dahin warten sie hier."_s;
        else if (!m_tableRead)
            text += u"erscheinen die gespeicherten Einträge."_s;
        else if (held)
            text += u"werden neue Einträge gespeichert; bis dahin warten sie hier."_s;
        else
            text += u"werden gelöschte Einträge aus ihr entfernt."_s;
    }
    m_lblHinweis->setText(text);
    m_lblHinweis->setVisible(!text.isEmpty());
}

QStringList frmMerkzettel::entries() const
{
    QStringList lines;
    for (int i = 0; i < m_lstMerkzettel->count(); ++i)
        lines << m_lstMerkzettel->item(i)->text();
    return lines;
}

void frmMerkzettel::showEvent(QShowEvent *event)
{
    // Centred before the base showEvent; Form_Activate then runs on every show.
    centreOver(this, m_main);
    QDialog::showEvent(event);
    Form_Activate();
}

void frmMerkzettel::Form_Activate()
{
    // With the buttons off, an empty list gives nothing to delete, mail or print.
    if (m_lstMerkzettel->count() == 0)
        setButtonsEnabled(false);
    else
        m_lstMerkzettel->setCurrentRow(0);
}

void frmMerkzettel::addNote(const NotepadStore::Entry &entry)
{
    // The entry comes from the store's note, so its key is negative when the line is only held;
    // showHint then names the waiting line.
    appendEntry(entry);
    setButtonsEnabled(true);
    showHint();
}

void frmMerkzettel::setButtonsEnabled(bool enabled)
{
    for (QPushButton *b : { m_cmdDrucken, m_btnALoeschen, m_btnMLoeschen, m_btnSendMail })
        b->setEnabled(enabled);
}

void frmMerkzettel::btnMLoeschen_Click()
{
    const QList<QListWidgetItem *> selected = m_lstMerkzettel->selectedItems();
    if (!selected.isEmpty()) {
        // After a removal the same index stays selected, or the new last row when the last item
        // went. Example: three items, delete index 2; the count becomes 2, so i is clamped to 1.
        // The store is told nothing here; saveNotes works out deletions at close.
        int i = m_lstMerkzettel->row(selected.first());
        delete m_lstMerkzettel->takeItem(i);
        if (i > m_lstMerkzettel->count() - 1)
            i = m_lstMerkzettel->count() - 1;
        if (i >= 0)
            m_lstMerkzettel->setCurrentRow(i);
    }
    if (m_lstMerkzettel->count() == 0)
        setButtonsEnabled(false);
}

void frmMerkzettel::btnALoeschen_Click()
{
    // Only the list is emptied. The rows leave the table at close, through the difference
    // saveNotes takes against m_shown.
    m_lstMerkzettel->clear();
    setButtonsEnabled(false);
}

void frmMerkzettel::btnSendMail_Click()
{
    using namespace MessageBox;
    if (m_lstMerkzettel->count() == 0) {
        MsgBox(u"Ihr Merkzettel enthält leider keinen Eintrag."_s, kInformation, u"Fehler!"_s);
        return;
    }
    const QString address = m_txtMail->text();
    if (!IsValidEmail(address)) {
        MsgBox(u"Bitte geben Sie eine gültige E-Mail-Adresse ein!"_s, kCritical, u"Fehler!"_s);
        return;
    }
    QString notes;
    // Every line, the last too, ends with a newline.
    for (const QString &line : entries())
        notes += line + u'\n';
    // The guard notices when the window is destroyed while SendNotepad runs; the early return
    // below then shows no message box.
    const QPointer<frmMerkzettel> self(this);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString serviceMessage;
    const bool sent = SendNotepad(m_mail, address, notes, &serviceMessage);
    QGuiApplication::restoreOverrideCursor();
    if (!self)
        return; // the program was ended meanwhile
    if (sent)
        MsgBox(u"Merkzettel erfolgreich gesendet"_s, kInformation, u"E-Mail versendet"_s);
    else if (!serviceMessage.isEmpty()) // the service says why (confirm the address, limits)
        MsgBox(serviceMessage, kInformation, u"Merkzettel"_s);
    else
        MsgBox(u"Merkzettel konnte nicht gesendet werden!"_s, kCritical, u"Fehler!"_s);
}

void frmMerkzettel::cmdDrucken_Click()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(u"Kestrune - Merkzettel"_s);
    // A refused dialog prints nothing. Tests can replace the dialog through setPrintDialog.
    if (!printDialog()(printer, this))
        return;
    const QStringList lines =
            notepadPrintLines(entries(), QDateTime::currentDateTime(), m_serverBaseUrl);
    if (!printNotepad(printer, lines))
        MsgBox(u"Der Merkzettel konnte nicht gedruckt werden!"_s, MessageBox::kExclamation,
                u"Fehler!"_s);
}

void frmMerkzettel::done(int result)
{
    // Every close that passes through done saves first.
    saveNotes();
    QDialog::done(result);
}

void frmMerkzettel::saveNotes()
{
    // m_saved makes the save run once, however often done is called.
    if (m_saved)
        return;
    m_saved = true;
    m_readAgain.stop();
    // The deletions are every key the list has held less the keys still listed. Example: m_shown
    // {3, 5, -1} and listed keys {5} give remove({3, -1}).
    QSet<qint64> deleted = m_shown;
    for (int i = 0; i < m_lstMerkzettel->count(); ++i)
        deleted.remove(m_lstMerkzettel->item(i)->data(Qt::UserRole).toLongLong());
    m_store.remove(QList<qint64>(deleted.cbegin(), deleted.cend()));
    // flush writes held lines and deletions in one transaction. When it fails, the store keeps
    // both and retries, which is what the message tells the user.
    if (!m_store.flush())
        MsgBox(u"Der Merkzettel konnte noch nicht gespeichert werden: "_s + m_store.failureText()
                        + u" Kestrune behält die Einträge und versucht es weiter."_s,
                MessageBox::kExclamation, u"Fehler!"_s);
}
