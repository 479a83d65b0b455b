#include "DialogFocus.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

DialogFocus::DialogFocus(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

DialogFocus::~DialogFocus()
{
    qApp->removeEventFilter(this);
}

bool DialogFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide) {
        // And back to the window it came from when it closes: else the keys would go
        // nowhere until that window is clicked.
        auto *dialog = qobject_cast<QDialog *>(watched);
        QWidget *owner = dialog && dialog->isWindow() && dialog->parentWidget()
                ? dialog->parentWidget()->window()
                : nullptr;
        if (owner) {
            QTimer::singleShot(0, owner, [owner = QPointer<QWidget>(owner)] {
                if (owner && owner->isVisible() && !owner->isMinimized()
                        && !QApplication::activeModalWidget() && !QApplication::activeWindow())
                    owner->activateWindow();
            });
        }
    } else if (event->type() == QEvent::Show) {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && dialog->isWindow() && !dialog->testAttribute(Qt::WA_ShowWithoutActivating)) {
            // After the show has reached the window system: activating a window that is
            // not mapped yet is ignored.
            QTimer::singleShot(0, dialog, [dialog = QPointer<QDialog>(dialog)] {
                if (dialog && dialog->isVisible() && !dialog->isActiveWindow())
                    dialog->activateWindow();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
