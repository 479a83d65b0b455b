#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The notice that a new program version is on the server: download it (which ends the
// program so that it can be installed) or go on.
class frmUpdate : public QDialog {
    Q_OBJECT
public:
    // The result when the user chose to download: the main window then closes.
    static constexpr int kEndProgram = 2;

    frmUpdate(QWidget *mainWindow, QString downloadUrl);

    void Command1_Click();
    void MyButton1_Click();

    QPushButton *Command1() const { return m_Command1; }
    QPushButton *MyButton1() const { return m_MyButton1; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_main;
    QString m_downloadUrl;
    QLabel *m_Label1;
    QPushButton *m_Command1;
    QPushButton *m_MyButton1;
};
