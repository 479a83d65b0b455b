/*
 * Builds the info dialog from a Content value: read-only fields for the program version, the
 * list's date and revision and the recordings folder, a button that opens that folder, and a flat
 * button that opens the home page. The dialog keeps its own Content, so both buttons act on the
 * values given at construction whatever the caller does with its copy later. It centres itself
 * over the main window on every show. openRecordFolder stands outside the class so that another
 * folder button can use the same call.
 */
#include "frmInfo.h"

#include "DesktopServices.h"
#include "DialogPlacement.h"
#include "Pictures.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
QLineEdit *readOnlyField(QWidget *parent, const QString &name, const QString &text)
{
    auto *field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    // Puts the cursor at the start, so a long text such as a folder path shows its beginning
    // rather than its end.
    field->setCursorPosition(0);
    return field;
}
} // namespace

void openRecordFolder(const QString &recordFolder)
{
    // fromLocalFile turns the path into a file URL, so the desktop treats it as a folder to open
    // and not as a web address.
    DesktopServices::openUrl(QUrl::fromLocalFile(recordFolder));
}

frmInfo::frmInfo(QWidget *mainWindow, const Content &content)
    : QDialog(mainWindow)
    , m_main(mainWindow)
    , m_content(content)
{
    setObjectName(u"frmInfo"_s);
    setWindowTitle(u"Info Kestrune"_s);
    auto *layout = new QVBoxLayout(this);
    auto *Frame2 = new QGroupBox(u"Programm-Info"_s, this);
    Frame2->setObjectName(u"Frame2"_s);
    auto *form = new QFormLayout(Frame2);
    m_txtVersion = readOnlyField(Frame2, u"txtVersion"_s, content.version);
    m_sevTextListeDatum[0] = readOnlyField(Frame2, u"sevTextListeDatum0"_s, content.listDatum);
    m_sevTextListeDatum[1] = readOnlyField(Frame2, u"sevTextListeDatum1"_s, content.listRevision);
    m_txtPfadAufnahmen = readOnlyField(Frame2, u"txtPfadAufnahmen"_s, content.recordFolder);
    m_btnExplorer = new QToolButton(Frame2);
    m_btnExplorer->setObjectName(u"btnExplorer"_s);
    m_btnExplorer->setIcon(QIcon(svgPixmap(u":/icons/folder.svg"_s, QSize(18, 18), 2.0)));
    m_btnExplorer->setToolTip(u"Aufnahme-Ordner öffnen"_s);
    m_btnExplorer->setAccessibleName(u"Aufnahme-Ordner öffnen"_s);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_txtPfadAufnahmen);
    folderRow->addWidget(m_btnExplorer);
    form->addRow(u"Programm-Version:"_s, m_txtVersion);
    form->addRow(u"Senderliste-Datum:"_s, m_sevTextListeDatum[0]);
    form->addRow(u"Senderliste-Version:"_s, m_sevTextListeDatum[1]);
    form->addRow(u"Pfad-Aufnahmen:"_s, folderRow);
    m_txtPfadAufnahmen->setAccessibleName(u"Pfad-Aufnahmen"_s); // its caption labels the row
    m_MyButton1 = new QPushButton(content.homePage, Frame2);
    m_MyButton1->setObjectName(u"MyButton1"_s);
    m_MyButton1->setToolTip(u"Zur Website von Kestrune"_s);
    m_MyButton1->setFlat(true);
    m_MyButton1->setCursor(Qt::PointingHandCursor);
    form->addRow(m_MyButton1);
    auto *Label1 = new QLabel(u"Kestrune, Internetradio für den Linux-Desktop. "
                              "© 2026 die Kestrune-Entwickler"_s,
            Frame2);
    Label1->setObjectName(u"Label1"_s);
    Label1->setWordWrap(true);
    form->addRow(Label1);
    layout->addWidget(Frame2);
    setMinimumWidth(460);

    connect(m_btnExplorer, &QToolButton::clicked, this,
            [this] { openRecordFolder(m_content.recordFolder); });
    connect(m_MyButton1, &QPushButton::clicked, this,
            [this] { DesktopServices::openUrl(QUrl(m_content.homePage)); });
}

void frmInfo::showEvent(QShowEvent *event)
{
    // Centres on every show, so the dialog follows a main window that has moved since it was last
    // shown.
    centreOver(this, m_main);
    QDialog::showEvent(event);
}
