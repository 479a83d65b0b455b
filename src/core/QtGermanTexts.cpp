/*
 * Loads Qt's German base translation from Qt's translations folder and installs it on the
 * application. If loading or installing fails, the translator is deleted again and null is
 * returned.
 */
#include "QtGermanTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

QTranslator *installQtGermanTexts(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(u"qtbase_de"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))
            || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}
