/*
 * Shows the player's current proxy settings and writes them back to the player only when OK is
 * pressed; Cancel leaves the player unchanged. The line edit is disabled whenever direct
 * connection is checked, both at the start and on each toggle.
 */
#include "ProxyDialog.h"

#include "Player.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ProxyDialog::ProxyDialog(Player &player, QWidget *parent)
    : QDialog(parent)
    , m_player(player)
{
    setWindowTitle(u"Verbindung"_s);
    auto *layout = new QVBoxLayout(this);
    auto *frameProxy = new QGroupBox(u"Proxy-Server"_s, this);
    frameProxy->setObjectName(u"frameProxy"_s);
    auto *inner = new QVBoxLayout(frameProxy);
    m_chkDirectConnect = new QCheckBox(u"Direkte Verbindung"_s, frameProxy);
    m_chkDirectConnect->setChecked(player.directConnection());
    m_txtProxy = new QLineEdit(player.proxyText(), frameProxy);
    // Input is limited to 100 characters.
    m_txtProxy->setMaxLength(100);
    // The text shows while it is edited and is masked otherwise.
    m_txtProxy->setEchoMode(QLineEdit::PasswordEchoOnEdit); // may hold a password
    m_txtProxy->setEnabled(!player.directConnection());
    auto *lblUserPass = new QLabel(u"[Benutzer:Passwort@]Server:Port"_s, frameProxy);
    auto *hint = new QLabel(u"Leer: die Proxy-Einstellungen des Systems. Gilt ab dem nächsten "
                            "Senderstart und bis zum Beenden von Kestrune."_s,
            frameProxy);
    hint->setWordWrap(true);
    inner->addWidget(m_chkDirectConnect);
    inner->addWidget(m_txtProxy);
    inner->addWidget(lblUserPass);
    inner->addWidget(hint);
    layout->addWidget(frameProxy);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(m_chkDirectConnect, &QCheckBox::toggled, m_txtProxy,
            [this](bool direct) { m_txtProxy->setEnabled(!direct); });
    // apply runs before accept, so the player holds the new values by the time the dialog's result
    // is known.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ProxyDialog::apply()
{
    // Trimming makes a whitespace-only entry empty, which means the system's proxy settings. The
    // text is passed also while direct connection is checked.
    m_player.setProxy(m_chkDirectConnect->isChecked(), m_txtProxy->text().trimmed());
}
