#pragma once

#include "NotepadMail.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class StationDatabase;

// The notepad window: the noted lines as a working copy of the table `merkzettel`,
// the e-mail address (from `extra2`, never stored from here), and the buttons to
// delete one or all lines, mail them through the vendor service and print them. The
// table is rewritten from the list when the window closes, in one transaction. GUI
// thread.
class frmMerkzettel : public QDialog {
    Q_OBJECT
public:
    frmMerkzettel(QWidget *mainWindow, StationDatabase &db, NotepadMailService mail,
            QString serverBaseUrl);

    // Fills the list from the table (a failing read leaves it as far as it came).
    void LoadNotes();
    // A title noted while the window is open: it joins the list, so that closing the
    // window keeps it, and the buttons can act on it.
    void addNote(const QString &line);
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

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setButtonsEnabled(bool enabled);
    // The table follows the list; a failure keeps the table's old lines.
    void saveNotes();

    QWidget *m_main;
    StationDatabase &m_db;
    NotepadMailService m_mail;
    QString m_serverBaseUrl;
    bool m_saved = false;
    QListWidget *m_lstMerkzettel;
    QLineEdit *m_txtMail;
    QPushButton *m_btnMLoeschen, *m_btnALoeschen, *m_btnSendMail, *m_cmdDrucken;
};
