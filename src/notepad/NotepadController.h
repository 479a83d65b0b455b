#pragma once

#include "NotepadMail.h"
#include "NotepadStore.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QToolButton;
class StationDatabase;
class frmMerkzettel;

// The main window's side of the notepad: a right click on the title display `lblSong`
// notes the running title with the time and shows the notepad window without
// modality; `btnMekzettel` opens it modally. At most one notepad window exists; a
// title noted while it is open joins its list at once. GUI thread.
class NotepadController : public QObject {
    Q_OBJECT
public:
    NotepadController(QWidget *mainWindow, QLabel *lblSong, QToolButton *btnMekzettel,
            StationDatabase &db, NotepadMailService mail, QString serverBaseUrl);

    // The mouse button released over lblSong (button code as Qt names it).
    void lblSong_MouseUp(Qt::MouseButton button);
    void btnMekzettel_Click();
    // Closes the notepad window, if open (its list is written back): program end.
    // Lines that still could not be stored are told to the user, with their text.
    void unload();

    NotepadStore &store() { return *m_store; }

    // The notepad window is open (the list's hover panel stays hidden meanwhile).
    bool isOpen() const;
    // The open notepad window; null when none is open.
    frmMerkzettel *window() const;
    // The text a noted title starts with: "dd.MM.yyyy hh:mm:ss # ".
    static QString noteLine(const QDateTime &when, const QString &title);

    // Shortens the mail request's time-outs of windows opened from now on (tests).
    void setMailLimits(const HttpFetch::Limits &limits) { m_mail.limits = limits; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    frmMerkzettel *openWindow();

    QWidget *m_main;
    QLabel *m_lblSong;
    StationDatabase &m_db;
    NotepadMailService m_mail;
    QString m_serverBaseUrl;
    NotepadStore *m_store;
    QPointer<frmMerkzettel> m_window; // a closed one lives on until its deferred deletion
};
