#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLineEdit;

// Asks for the user's e-mail address when a fault report needs one and none is
// stored. Accepting it is the user's consent to keep it in the station list, where
// the notepad proposes it too. The address must pass the notepad's rule.
class EmailAddressDialog : public QDialog {
    Q_OBJECT
public:
    explicit EmailAddressDialog(QWidget *parent = nullptr);

    QLineEdit *txtMail() const { return m_txtMail; }
    QString address() const;
    // The button "Speichern und melden": accepts a valid address, or tells why not.
    void saveClicked();

    // Shows the dialog modally: the address, or nothing when the user cancelled.
    // Tests answer through a handler instead of the dialog.
    static std::optional<QString> ask(QWidget *parent);
    using Handler = std::function<std::optional<QString>()>;
    static void setHandler(Handler handler);

private:
    QLineEdit *m_txtMail;
};
