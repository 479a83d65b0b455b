/*
 * Centres a dialog over the main window's frame, using the dialog's current size. Without a main
 * window the dialog stays where it is.
 */
#include "DialogPlacement.h"

#include <QWidget>

void centreOver(QWidget *dialog, const QWidget *mainWindow)
{
    if (!mainWindow)
        return;
    const QRect g = mainWindow->frameGeometry();
    dialog->move(g.left() + g.width() / 2 - dialog->width() / 2,
            g.top() + g.height() / 2 - dialog->height() / 2);
}
