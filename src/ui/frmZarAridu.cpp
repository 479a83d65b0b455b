#include "frmZarAridu.h"

#include "GenreVocabulary.h"
#include "StartupFiles.h"
#include "UserSettings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

frmZarAridu::frmZarAridu(UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setWindowTitle(u"Kestrune"_s);
    buildControls();
}

frmZarAridu::~frmZarAridu() = default;

void frmZarAridu::buildControls()
{
    auto *grid = new QGridLayout(this);
    m_lblName = new QLabel(u"Keine Wiedergabe"_s, this);
    m_lblName->setToolTip(u"Sender-Name"_s);
    m_lblSong =
            new QLabel(u"Die Wiedergabe durch Klick auf den Button \"Wiedergabe\" starten"_s, this);
    m_lblSong->setToolTip(u"Mit Rechtsklick Titelname - Interpret in den Merkzettel kopieren"_s);
    m_lblBPS = new QLabel(u"?"_s, this);
    m_lblGenre = new QLabel(u"?"_s, this);
    m_lblOrt = new QLabel(u"?"_s, this);
    m_lblOrt->setToolTip(u"Ort des Senders"_s);

    m_cboFiltern = new QComboBox(this);
    m_cboFiltern->setEditable(true);
    m_cboFiltern->setToolTip(u"Filtern nach Auswahl"_s);
    m_cboGenre = new QComboBox(this);
    m_cboGenre->setEditable(true);
    m_cboGenre->setToolTip(u"Filtern nach Genre"_s);
    m_cboLand = new QComboBox(this);
    m_cboLand->setEditable(true);
    m_cboLand->setToolTip(u"Filtern nach Land"_s);
    m_cboSortieren = new QComboBox(this);
    m_cboSortieren->setEditable(true);
    m_cboSortieren->setToolTip(u"Sortieren nach Auswahl"_s);
    m_txtSuche = new QLineEdit(this);
    m_txtSuche->setMaxLength(100);
    m_txtSuche->setToolTip(u"Freie Text-Suche"_s);
    m_txtCount = new QLineEdit(this);
    m_txtCount->setReadOnly(true);
    m_txtCount->setToolTip(u"Anzahl gefundener Sender"_s);

    m_Command2 = new QPushButton(u"×"_s, this);
    m_Command2->setToolTip(u"schliessen"_s);
    m_Command4 = new QPushButton(u"–"_s, this);
    m_Command4->setToolTip(u"minimieren"_s);
    connect(m_Command2, &QPushButton::clicked, this, &QWidget::close);
    connect(m_Command4, &QPushButton::clicked, this, &QWidget::showMinimized);

    grid->addWidget(m_lblName, 0, 0, 1, 3);
    grid->addWidget(m_Command4, 0, 3);
    grid->addWidget(m_Command2, 0, 4);
    grid->addWidget(m_lblSong, 1, 0, 1, 5);
    grid->addWidget(m_lblBPS, 2, 0);
    grid->addWidget(m_lblGenre, 2, 1);
    grid->addWidget(m_lblOrt, 2, 2);
    grid->addWidget(m_cboFiltern, 3, 0);
    grid->addWidget(m_cboGenre, 3, 1);
    grid->addWidget(m_cboLand, 3, 2);
    grid->addWidget(m_cboSortieren, 3, 3);
    grid->addWidget(new QLabel(u"Suche:"_s, this), 4, 0);
    grid->addWidget(m_txtSuche, 4, 1, 1, 2);
    grid->addWidget(m_txtCount, 4, 3, 1, 2);
}

bool frmZarAridu::Form_Load(const StartupEnvironment &env)
{
    // The program's own folder is the working folder, as relative paths of the
    // program's files are meant from there.
    QDir::setCurrent(env.programFolder);

    m_BoosterGains[0] = 4;
    m_BoosterGains[1] = -2;
    m_BoosterGains[2] = 8;

    m_paths = AppPaths::compute(
            env.programFolder, env.documentsFolder, env.systemFolder, env.serverBaseUrl);
    m_ActiveFilterControl = u"sortieren"_s;

    const StartupFilesResult files = prepareStartupFiles(m_paths);
    if (files == StartupFilesResult::EndProgram)
        return false;

    m_lblBPS->clear();
    m_lblGenre->clear();
    m_lblOrt->clear();

    m_cboGenre->addItems(GenreVocabulary::selectorItems());
    m_cboSortieren->addItems(
            { u"Sendername"_s, u"Abspielhäufigkeit"_s, u"Abspieldatum"_s, u"Bewertung"_s });
    m_cboFiltern->addItems({ u"Alle"_s, u"Favoriten"_s, u"Bitrate > 127"_s, u"Bitrate > 159"_s,
            u"Bitrate > 191"_s, u"Eigene Sender"_s });
    m_cboGenre->setEditText(u"Genre"_s);
    m_cboSortieren->setEditText(u"Sortieren"_s);
    m_cboFiltern->setEditText(u"Filtern"_s);
    m_cboLand->setEditText(u"Land"_s);

    if (files == StartupFilesResult::DatabaseBroken)
        return true; // the window stays open without a list; its message was shown

    m_AktNr = m_settings.readAktNr();
    m_aktNrRead = true;

    m_boosterOn = m_settings.readBooster();
    m_boosterRead = true;
    return true;
}

void frmZarAridu::Form_QueryUnload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (m_aktNrRead)
        m_settings.writeAktNr(m_AktNr);
    if (m_boosterRead)
        m_settings.writeBooster(m_boosterOn);
    m_settings.sync();
}

void frmZarAridu::closeEvent(QCloseEvent *event)
{
    Form_QueryUnload();
    event->accept();
}
