#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class Player;

// The connection settings: direct connection, or a proxy "[user:pass@]server:port"
// (empty: the system's proxy settings). Kept for this run only, so that a proxy
// password is never written to disk.
class ProxyDialog : public QDialog {
    Q_OBJECT
public:
    ProxyDialog(Player &player, QWidget *parent);

    QCheckBox *chkDirectConnect() const { return m_chkDirectConnect; }
    QLineEdit *txtProxy() const { return m_txtProxy; }

private:
    void apply();

    Player &m_player;
    QCheckBox *m_chkDirectConnect;
    QLineEdit *m_txtProxy;
};
