#pragma once

class QCoreApplication;
class QTranslator;

// Qt's own texts (the buttons of message boxes, the file chooser, the print dialog) in
// German: the program speaks German only, so this holds whatever the locale says.
// Installs qtbase_de from Qt's translations folder on the application; the translator
// lives as the application's child. Null when the file is missing (Qt then stays English).
QTranslator *installQtGermanTexts(QCoreApplication &app);
