/*
 * MsgBox either passes the request to an installed handler and returns its answer unchanged, or
 * shows a modal QMessageBox over the active window. In the second case the style code chooses the
 * icon and the buttons.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace MessageBox {
namespace {
Handler &currentHandler()
{
    static Handler handler;
    return handler;
}
} // namespace

Handler setHandler(Handler handler)
{
    Handler old = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return old;
}

} // namespace MessageBox

int MsgBox(const QString &text, int buttons, const QString &title, const QString &detail)
{
    using namespace MessageBox;
    if (currentHandler())
        return currentHandler()(Request { text, buttons, title, detail });

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText); // messages may carry station names and titles
    box.setText(text);
    box.setInformativeText(detail);
    // Any code other than 16, 48 and 36, including 64, gets the information icon and an OK button.
    switch (buttons) {
    case kCritical: box.setIcon(QMessageBox::Critical); break;
    case kExclamation: box.setIcon(QMessageBox::Warning); break;
    case kYesNoQuestion: box.setIcon(QMessageBox::Question); break;
    default: box.setIcon(QMessageBox::Information); break;
    }
    if (buttons == kYesNoQuestion) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Any way of closing a question box other than Yes counts as No.
        return box.exec() == QMessageBox::Yes ? kYes : kNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    // A box without a question returns 1 however it was closed.
    return kOk;
}
