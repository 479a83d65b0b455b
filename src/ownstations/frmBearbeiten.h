#pragma once

#include "Station.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class StationDatabase;
class StationForm;
struct SelectorPictures;

// "Eigenschaften des Radiosenders bearbeiten": the current station's properties. A
// catalogue station may change only favourite, rating and comment; a station of the
// user's own may change everything and be deleted, which empties its slot.
class frmBearbeiten : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        // The station as saved: the main window's current record and the list's entry.
        std::function<void(const Station &)> saved;
        std::function<void()> refillList; // after a deletion
    };
    struct Places {
        QString dataFolder;
        QString fallbackPicture;
    };
    frmBearbeiten(QWidget *mainWindow, StationDatabase &db, const Station &station,
            const SelectorPictures &pictures, const Places &places, Hooks hooks);

    void Command1_Click(); // save
    void btnLoeschen_Click();

    // "yyyy.MM.dd hh:mm:ss" as day.month.year and time; other texts as they are.
    static QString zuletztForDisplay(const QString &stored);

    StationForm *form() const { return m_form; }
    QLineEdit *txtAbsenkung() const { return m_txtAbsenkung; }
    QLineEdit *txtZuletzt() const { return m_txtZuletzt; }
    QLineEdit *txtCounter() const { return m_txtCounter; }
    QLabel *imgUser() const { return m_imgUser; }
    QLabel *imgAdmin() const { return m_imgAdmin; }
    QPushButton *btnLoeschen() const { return m_btnLoeschen; }
    QPushButton *Command1() const { return m_Command1; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_main;
    StationDatabase &m_db;
    Station m_station;
    Hooks m_hooks;
    StationForm *m_form;
    QLineEdit *m_Label1, *m_txtAbsenkung, *m_txtZuletzt, *m_txtCounter;
    QLabel *m_imgUser, *m_imgAdmin;
    QPushButton *m_Command1, *m_btnLoeschen, *m_MyButton1;
};
