#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class StationDatabase;

// The window that stores the main window's current station on one of the six preset
// buttons. It lists the six slots with the names stored on them; "Speichern" writes the
// chosen slot into the settings row (asking first when the slot is taken) and closes,
// "Abbrechen" closes without a change. GUI thread.
class frmFestsender : public QDialog {
    Q_OBJECT
public:
    // The station to store: the main window's current number and name.
    frmFestsender(QWidget *mainWindow, StationDatabase &db, qint16 nr, QString name);

    // What loading does: the station's name, the slot list (with a message when it
    // cannot be read; the window stays open either way).
    void Form_Load();
    bool FillList();
    void ClearList();
    void Command1_Click(); // "Speichern"
    void MyButton1_Click(); // "Abbrechen"

    // The chosen slot, 1..6; 0 while none is chosen.
    int selectedSlot() const { return m_slot; }

    QLabel *Label1() const { return m_Label1; }
    QLineEdit *txtSendername() const { return m_txtSendername; }
    QTreeWidget *lstvFestsender() const { return m_lstvFestsender; }
    QPushButton *Command1() const { return m_Command1; }
    QPushButton *MyButton1() const { return m_MyButton1; }

signals:
    // The slot was written to the database and the window has closed.
    void stored(int slot, qint16 nr, const QString &name);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rowSelectionChanged();

    QWidget *m_main;
    StationDatabase &m_db;
    qint16 m_nr;
    QString m_name;
    int m_slot = 0;
    QLabel *m_Label1;
    QLineEdit *m_txtSendername;
    QTreeWidget *m_lstvFestsender;
    QPushButton *m_Command1, *m_MyButton1;
};
