#pragma once

#include "NotepadMail.h"
#include "NotepadStore.h"

#include <QDialog>
#include <QSet>
#include <QTimer>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class StationDatabase;

// The notepad window: the noted lines as a working copy of the table `merkzettel`,
// the e-mail address (from `extra2`, never stored from here), and the buttons to
// delete one or all lines, mail them through the vendor service and print them. When
// the window closes, the lines the user deleted leave the table and lines not stored
// yet join it, in one transaction (NotepadStore); a line the window never showed is
// never dropped. A table that cannot be read or written now (locked by another
// program) is read and written again shortly, and the window says so. GUI thread.
class frmMerkzettel : public QDialog {
    Q_OBJECT
public:
    frmMerkzettel(QWidget *mainWindow, StationDatabase &db, NotepadStore &store,
            NotepadMailService mail, QString serverBaseUrl);

    // Fills the list from the table and the lines not stored yet; when the table
    // cannot be read now, it is read again shortly and its lines join the list.
    void LoadNotes();
    // A title noted while the window is open: it joins the list, so that closing the
    // window keeps it, and the buttons can act on it.
    void addNote(const NotepadStore::Entry &entry);
    // What the window does when it is shown or brought up again: the four buttons off
    // for an empty list, else the first line selected.
    void Form_Activate();

    void btnMLoeschen_Click();
    void btnALoeschen_Click();
    void btnSendMail_Click();
    void cmdDrucken_Click();

    // The print dialog: sets up the printer and returns true to print. Tests replace
    // it (an empty one restores Qt's dialog); returns the old one.
    using PrintDialog = std::function<bool(QPrinter &printer, QWidget *parent)>;
    static PrintDialog setPrintDialog(PrintDialog dialog);

    // Shortens the mail request's time-outs (tests).
    void setMailLimits(const HttpFetch::Limits &limits) { m_mail.limits = limits; }

    QStringList entries() const;
    QListWidget *lstMerkzettel() const { return m_lstMerkzettel; }
    QLineEdit *txtMail() const { return m_txtMail; }
    QPushButton *btnMLoeschen() const { return m_btnMLoeschen; }
    QPushButton *btnALoeschen() const { return m_btnALoeschen; }
    QPushButton *btnSendMail() const { return m_btnSendMail; }
    QPushButton *cmdDrucken() const { return m_cmdDrucken; }
    // What the window says about lines it could not read or store yet (hidden if all is well).
    QLabel *lblHinweis() const { return m_lblHinweis; }

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setButtonsEnabled(bool enabled);
    void appendEntry(const NotepadStore::Entry &entry, int row = -1);
    // The table's lines that could not be read when the window opened.
    void readAgain();
    void showHint();
    // The table follows the list: deleted lines go, new ones come; a write that fails
    // now is kept and tried again by the store.
    void saveNotes();

    QWidget *m_main;
    StationDatabase &m_db;
    NotepadStore &m_store;
    bool m_tableRead = false; // the table's lines are in the list
    QSet<qint64> m_shown; // keys of every entry the list has held
    QTimer m_readAgain;
    QLabel *m_lblHinweis;
    NotepadMailService m_mail;
    QString m_serverBaseUrl;
    bool m_saved = false;
    QListWidget *m_lstMerkzettel;
    QLineEdit *m_txtMail;
    QPushButton *m_btnMLoeschen, *m_btnALoeschen, *m_btnSendMail, *m_cmdDrucken;
};
