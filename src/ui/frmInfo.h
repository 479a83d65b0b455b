#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

// The info window: program version, date and revision of the station list, the
// recordings folder (with a button that opens it) and the link to the home page.
class frmInfo : public QDialog {
    Q_OBJECT
public:
    struct Content {
        QString version;
        QString listDatum;
        QString listRevision;
        QString recordFolder;
        QString homePage; // the server's base address followed by "/"
    };
    frmInfo(QWidget *mainWindow, const Content &content);

    QLineEdit *txtVersion() const { return m_txtVersion; }
    QLineEdit *sevTextListeDatum(int i) const { return m_sevTextListeDatum[i]; }
    QLineEdit *txtPfadAufnahmen() const { return m_txtPfadAufnahmen; }
    QToolButton *btnExplorer() const { return m_btnExplorer; }
    QPushButton *MyButton1() const { return m_MyButton1; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_main;
    Content m_content;
    QLineEdit *m_txtVersion;
    QLineEdit *m_sevTextListeDatum[2];
    QLineEdit *m_txtPfadAufnahmen;
    QToolButton *m_btnExplorer;
    QPushButton *m_MyButton1;
};

// Opens the recordings folder in the file manager (both folder buttons).
void openRecordFolder(const QString &recordFolder);
