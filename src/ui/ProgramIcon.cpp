/*
 * Registers the resources before loading the scalable icon, then sets it application-wide.
 */
#include "ProgramIcon.h"

#include "Pictures.h"

#include <QApplication>

using namespace Qt::StringLiterals;

QIcon programIcon()
{
    initResources();
    return QIcon(u":/icon.svg"_s);
}

void applyProgramIcon()
{
    QApplication::setWindowIcon(programIcon());
}
