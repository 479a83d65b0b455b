#pragma once

#include "AppPaths.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UserSettings;

// What start-up needs from outside the window: where the program and the user's
// documents are, and the server base address. Tests pass temporary folders.
struct StartupEnvironment {
    QString programFolder;
    QString documentsFolder;
    QString systemFolder;
    QString serverBaseUrl;
};

// The main window. It lives for the whole run and owns what lasts: the paths fixed at
// start-up, the current station number and the booster state.
class frmZarAridu : public QWidget {
    Q_OBJECT
public:
    frmZarAridu(UserSettings &settings, QWidget *parent = nullptr);
    ~frmZarAridu() override;

    // The start-up sequence. False: the program ends (the message was shown) and
    // nothing is written at close.
    bool Form_Load(const StartupEnvironment &env);

    const AppPaths &paths() const { return m_paths; }
    qint16 AktNr() const { return m_AktNr; }
    bool boosterOn() const { return m_boosterOn; }
    const int *BoosterGains() const { return m_BoosterGains; }
    QString ActiveFilterControl() const { return m_ActiveFilterControl; }

    QComboBox *cboGenre() const { return m_cboGenre; }
    QComboBox *cboSortieren() const { return m_cboSortieren; }
    QComboBox *cboFiltern() const { return m_cboFiltern; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_QueryUnload();
    void buildControls();

    UserSettings &m_settings;
    AppPaths m_paths;
    qint16 m_AktNr = 0;
    bool m_boosterOn = false;
    int m_BoosterGains[3] = { 0, 0, 0 };
    QString m_ActiveFilterControl;
    // Settings are written back only when they were read: a start-up that stopped
    // early must not overwrite what the user had.
    bool m_aktNrRead = false;
    bool m_boosterRead = false;
    bool m_unloaded = false;

    QLabel *m_lblName = nullptr;
    QLabel *m_lblSong = nullptr;
    QLabel *m_lblBPS = nullptr;
    QLabel *m_lblGenre = nullptr;
    QLabel *m_lblOrt = nullptr;
    QComboBox *m_cboFiltern = nullptr;
    QComboBox *m_cboGenre = nullptr;
    QComboBox *m_cboLand = nullptr;
    QComboBox *m_cboSortieren = nullptr;
    QLineEdit *m_txtSuche = nullptr;
    QLineEdit *m_txtCount = nullptr;
    QPushButton *m_Command2 = nullptr;
    QPushButton *m_Command4 = nullptr;
};
