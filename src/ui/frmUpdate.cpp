/*
 * A notice with two buttons: downloading ends the dialog with done(kEndProgram), cancelling with
 * reject, and the caller tells the two apart by the result. Centred over the main window, it beeps
 * each time it is shown.
 */
#include "frmUpdate.h"

#include "DesktopServices.h"
#include "DialogPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

frmUpdate::frmUpdate(QWidget *mainWindow, QString downloadUrl)
    : QDialog(mainWindow)
    , m_main(mainWindow)
    , m_downloadUrl(std::move(downloadUrl))
{
    setObjectName(u"frmUpdate"_s);
    setWindowTitle(u"Kestrune Update"_s);
    auto *layout = new QVBoxLayout(this);
    m_Label1 = new QLabel(u"Es steht eine neue Version von Kestrune zum Download bereit"_s, this);
    m_Label1->setObjectName(u"Label1"_s);
    m_Command1 =
            new QPushButton(u"Kestrune beenden und neue Installationsdatei herunterladen"_s, this);
    m_Command1->setObjectName(u"Command1"_s);
    m_Command1->setToolTip(u"Installationsdatei downloaden"_s);
    m_MyButton1 = new QPushButton(u"Abbrechen"_s, this);
    m_MyButton1->setObjectName(u"MyButton1"_s);
    m_MyButton1->setToolTip(u"Update abbrechen"_s);
    layout->addWidget(m_Label1);
    layout->addWidget(m_Command1);
    layout->addWidget(m_MyButton1);
    connect(m_Command1, &QPushButton::clicked, this, &frmUpdate::Command1_Click);
    connect(m_MyButton1, &QPushButton::clicked, this, &frmUpdate::MyButton1_Click);
}

void frmUpdate::showEvent(QShowEvent *event)
{
    centreOver(this, m_main);
    QApplication::beep();
    QDialog::showEvent(event);
}

void frmUpdate::Command1_Click()
{
    m_main->setEnabled(true);
    // The wait cursor stands only for the call that hands the address to the desktop; restoring it
    // before done keeps the override cursor stack balanced.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    DesktopServices::openUrl(QUrl(m_downloadUrl)); // the program ends either way
    QGuiApplication::restoreOverrideCursor();
    done(kEndProgram);
}

void frmUpdate::MyButton1_Click()
{
    reject();
}
