#pragma once

class QWidget;

// Every dialog stands centred over the main window when it appears.
void centreOver(QWidget *dialog, const QWidget *mainWindow);
