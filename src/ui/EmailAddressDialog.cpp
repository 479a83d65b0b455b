/*
 * Builds a modal dialog with an explanatory label, one address field and two buttons. ask()
 * returns the trimmed address only when saveClicked() found it valid and accepted. The save button
 * is wired to saveClicked() rather than to the box's accepted signal, so an invalid address keeps
 * the dialog open; the cancel button goes through rejected. A process-wide handler, when set,
 * answers ask() without building any dialog.
 */
#include "EmailAddressDialog.h"

#include "IsValidEmail.h"
#include "MessageBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// A function-local static, created on first use and empty until setHandler() fills it.
EmailAddressDialog::Handler &handler()
{
    static EmailAddressDialog::Handler h;
    return h;
}
} // namespace

EmailAddressDialog::EmailAddressDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"EmailAddressDialog"_s);
    setWindowTitle(u"E-Mail-Adresse"_s);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(u"Für eine Fehlermeldung braucht Kestrune Ihre E-Mail-Adresse, "
                            "damit bei Rückfragen jemand antworten kann.\n\n"
                            "Mit \"Speichern und melden\" wird sie in Ihrer Senderliste "
                            "gespeichert und auch für den Merkzettel vorgeschlagen."_s,
            this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    m_txtMail = new QLineEdit(this);
    m_txtMail->setObjectName(u"txtMail"_s);
    m_txtMail->setMaxLength(100);
    m_txtMail->setPlaceholderText(u"name@beispiel.de"_s);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *save = buttons->addButton(u"Speichern und melden"_s, QDialogButtonBox::AcceptRole);
    save->setObjectName(u"btnSpeichern"_s);
    buttons->addButton(u"Abbrechen"_s, QDialogButtonBox::RejectRole);
    layout->addWidget(text);
    layout->addWidget(m_txtMail);
    layout->addWidget(buttons);
    setMinimumWidth(380);
    connect(save, &QPushButton::clicked, this, &EmailAddressDialog::saveClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString EmailAddressDialog::address() const
{
    return m_txtMail->text().trimmed();
}

void EmailAddressDialog::saveClicked()
{
    // Validates the trimmed text, the same value ask() returns.
    if (!IsValidEmail(address())) {
        MsgBox(u"Bitte geben Sie eine gültige E-Mail-Adresse ein!"_s, MessageBox::kCritical,
                u"Fehler!"_s);
        m_txtMail->setFocus();
        return;
    }
    accept();
}

std::optional<QString> EmailAddressDialog::ask(QWidget *parent)
{
    // A set handler replaces the dialog entirely, including its validation.
    if (handler())
        return handler()();
    EmailAddressDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.address();
}

void EmailAddressDialog::setHandler(Handler h)
{
    handler() = std::move(h);
}
