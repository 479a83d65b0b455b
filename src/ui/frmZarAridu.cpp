/*
 * Builds the frameless, skinned main window and connects its controls to helper objects such as
 * the list controller, player, volume control, presets, status timers and meter; several of them
 * read the current station number m_AktNr through lambdas, while changes to it and to m_station go
 * through this window's own code and callbacks. The constructor only builds and connects.
 * Form_Load sets the paths and the real database, prepares the start-up files, fills the
 * selectors, shapes the window, starts audio and restores volume and booster, and startWithList
 * follows once the list has loaded, at once or after a locked database frees. Closing writes back
 * only settings read at start.
 */
#include "frmZarAridu.h"

#include "AccessibleWidgets.h"
#include "Audio.h"
#include "BufferGauge.h"
#include "CodeSelectors.h"
#include "CountryCodes.h"
#include "DesktopIntegration.h"
#include "DialogFocus.h"
#include "FaultReport.h"
#include "GenreVocabulary.h"
#include "HoverPanel.h"
#include "IdleTrim.h"
#include "InPlacePaint.h"
#include "KeyboardAccess.h"
#include "Knob.h"
#include "LevelMeter.h"
#include "ListLockWait.h"
#include "MessageBox.h"
#include "MeterDrive.h"
#include "NotepadController.h"
#include "OnlineServices.h"
#include "PlannedRecordingsControl.h"
#include "PlayCounter.h"
#include "Player.h"
#include "PresetButtons.h"
#include "ProxyDialog.h"
#include "Recorder.h"
#include "RecordingOptions.h"
#include "SkinLayout.h"
#include "SoundServerWait.h"
#include "StartupFiles.h"
#include "StationDatabase.h"
#include "StationDetails.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "StatusTimers.h"
#include "StreamTester.h"
#include "TitleHighlight.h"
#include "UserSettings.h"
#include "VolumeControl.h"
#include "WindowShape.h"
#include "frmAddSender.h"
#include "frmBearbeiten.h"
#include "frmBilder.h"
#include "frmStatus.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTime>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

using namespace Qt::StringLiterals;

frmZarAridu::frmZarAridu(UserSettings &settings, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_settings(settings)
    , m_db(std::make_unique<StationDatabase>(QString()))
{
    setObjectName(u"frmZarAridu"_s);
    setWindowTitle(u"Kestrune"_s);
    setMouseTracking(true);
    setFixedSize(SkinLayout::skinSize);
    // m_skinShown starts as the raw skin; SetTransparentColor in Form_Load replaces it and sets
    // the mask, so until then the window has no shape.
    m_skin = WindowShape::renderSkin(u":/skin/skin.svg"_s, SkinLayout::skinSize);
    m_skinShown = m_skin;
    // Wayland shows no window shapes; there the see-through pixels are painted
    // transparent and the compositor does the rest. Elsewhere a shape mask cuts them.
    m_translucent = QGuiApplication::platformName().startsWith(u"wayland"_s);
    if (m_translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    m_frmBilder = new frmBilder(this);
    AccessibleWidgets::install(); // before the first control asks for its interface
    buildControls();
    // The clock faces get the image the window paints as their background, and SetTransparentColor
    // hands them the new one after every change of key.
    for (ClockFace *face : { m_lblZeit, m_lblDatum, m_lblProgress })
        face->setBackground(m_skinShown);

    StationListController::Controls c;
    c.ListView1 = m_ListView1;
    c.cboFiltern = m_cboFiltern;
    c.cboGenre = m_cboGenre;
    c.cboLand = m_cboLand;
    c.cboSortieren = m_cboSortieren;
    c.txtSuche = m_txtSuche;
    c.txtCount = m_txtCount;
    c.Knob1 = m_Knob1;
    // The controller reads m_AktNr through the lambda on each call, so a later change of the
    // current station reaches it without any notice.
    m_list = new StationListController(
            c, *m_db, [this] { return m_AktNr; }, this);
    m_list->model()->setRatingIcons(m_frmBilder->ratingIcons());
    connect(m_list, &StationListController::rowClicked, this, &frmZarAridu::chooseRow);
    connect(m_list, &StationListController::rowRightClicked, this, &frmZarAridu::listRightClicked);

    m_fraToolTip = new HoverPanel(m_ListView1, m_list->model(), *m_frmBilder, this);
    m_fraToolTip->setGeometry(SkinLayout::fraToolTip);
    // The info, update and notepad windows take precedence over the panel.
    m_fraToolTip->setBlockedWhen([this] {
        // Both are null until Form_Load or loadStationData creates them, so the panel is not
        // blocked before then.
        return (m_online && m_online->dialogOpen()) || (m_notepad && m_notepad->isOpen());
    });

    m_counter = new PlayCounter(*m_db, this);
    m_details = new StationDetails({ m_imgLand, m_imgSprache, m_Image1 }, *m_frmBilder, this);
    connect(m_details, &StationDetails::pictureShown, this, &frmZarAridu::stationPictureShown);
    m_tester = new StreamTester(this);

    // The recorder must exist before the player, which is given it at construction; this window
    // owns it.
    m_recorder = std::make_unique<Recorder>();
    Player::Controls pc;
    pc.lblName = m_lblName;
    pc.lblBPS = m_lblBPS;
    pc.lblGenre = m_lblGenre;
    pc.lblSong = m_lblSong;
    pc.lblVolChan = m_lblVolChan;
    pc.Label4 = m_Label4;
    pc.MyButton2 = m_MyButton2;
    pc.btnStop = m_btnStop;
    pc.btnRecord = m_btnRecord;
    pc.Knob2 = m_Knob2;
    m_player = new Player(pc, *m_recorder, this);
    // Recorder notices come through the player: a format that cannot be recorded gives a short
    // status message, a stopped recording a message box with the recorder's reason.
    connect(m_player, &Player::recorderNotice, this, [this](Recorder::Notice notice) {
        switch (notice) {
        case Recorder::Notice::NotRecordable:
            frmStatus::ShowStatus(this,
                    u"\nDieser Sender sendet in einem Format (Ogg, Opus, FLAC oder HLS), "
                    "das Kestrune nicht titelweise aufnehmen kann."_s);
            break;
        case Recorder::Notice::RecordingStopped:
            MsgBox(u"Aufnahme gestoppt: "_s + m_recorder->stopReason(), MessageBox::kExclamation,
                    u"Fehler!"_s);
            break;
        }
    });
    VolumeControl::Controls vc { m_Knob1, m_Knob2, m_lblVol, m_lblVolChan, m_Command1 };
    m_volume = new VolumeControl(
            vc, *m_player, *m_db, [this] { return m_AktNr; },
            [this](const QString &text) { frmStatus::ShowStatus(this, text); }, this);
    PresetButtons::Controls presetControls;
    // The preset buttons are copied in order; the destination array must hold as many entries as
    // m_btnMemo.
    std::copy(std::begin(m_btnMemo), std::end(m_btnMemo), presetControls.btnMemo.begin());
    presetControls.btnFestsender = m_btnFestsender;
    presetControls.Command1 = m_Command1;
    presetControls.lblOrt = m_lblOrt;
    presetControls.Knob1 = m_Knob1;
    presetControls.tmrProgress = &m_tmrProgress;
    presetControls.emptyGauge = [this] { m_ProgressBar1->setValue(0); };
    // The presets change the current station and its details only through these callbacks, so
    // m_AktNr and m_station stay with this window.
    PresetButtons::MainWindow presetHost;
    presetHost.window = this;
    presetHost.currentNr = [this] { return m_AktNr; };
    presetHost.currentName = [this] { return m_station.SenderName; };
    presetHost.setCurrentNr = [this](qint16 nr) { m_AktNr = nr; };
    presetHost.setWebTag = [this](const QString &link) { m_btnWebTag = link; };
    presetHost.ShowStationDetails = [this](const QString &land, const QString &sprache,
                                            const QString &bild) {
        ShowStationDetails(land, sprache, bild);
    };
    presetHost.LoadStation = [this](qint16 nr) { LoadStation(nr); };
    m_presets = new PresetButtons(
            presetControls, std::move(presetHost), *m_db, *m_player, *m_list, *m_counter, this);
    connect(m_MyButton2, &QToolButton::clicked, this, &frmZarAridu::MyButton2_Click);
    connect(m_btnStop, &QToolButton::clicked, m_player, &Player::btnStop_Click);
    connect(m_list, &StationListController::rowDoubleClicked, this, &frmZarAridu::MyButton2_Click);
    // Activation loads the row first and then plays it, since MyButton2_Click plays whatever
    // m_station holds.
    connect(m_list, &StationListController::rowActivated, this, [this](qint16 nr) {
        chooseRow(nr);
        MyButton2_Click();
    });
    connect(&m_Timer1, &QTimer::timeout, this, &frmZarAridu::Timer1_Timer);
    // The gauge is refreshed every 200 ms; play, the status timers and the meter start and stop
    // it.
    m_tmrProgress.setInterval(200);
    connect(&m_tmrProgress, &QTimer::timeout, this, &frmZarAridu::tmrProgress_Timer);
    // Both run only while a stream is wanted and somebody can see them; the clock only
    // while somebody can see it.
    m_statusTimers = new StatusTimers(*this, m_Timer1, m_tmrProgress, m_Timer2, this);
    // When the status timers resume, the gauge and the clock are brought up to date at once
    // instead of waiting for their next tick.
    connect(m_statusTimers, &StatusTimers::gaugeResumed, this, &frmZarAridu::tmrProgress_Timer);
    connect(m_statusTimers, &StatusTimers::clockResumed, this, &frmZarAridu::Timer2_Timer);
    connect(m_player, &Player::transportChanged, m_statusTimers,
            &StatusTimers::setTransportStopped);
    // Code and heap that start-up or a stream needed go back while nothing plays: where
    // a wake-up costs in proportion to the resident size, the clock's ticks cost less.
    auto *idleTrim = new IdleTrim(IdleTrim::kDelayMs, this);
    // setBusy takes the inverse of the stopped flag, so trimming happens only while the transport
    // is stopped.
    connect(m_player, &Player::transportChanged, idleTrim,
            [idleTrim](bool stopped) { idleTrim->setBusy(!stopped); });

    connect(m_Command2, &QToolButton::clicked, this, &QWidget::close);
    connect(m_Command4, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(m_btnFavorit, &QToolButton::clicked, this, &frmZarAridu::btnFavorit_Click);
    connect(m_MyButton8, &QToolButton::clicked, this, &frmZarAridu::MyButton8_Click);
    connect(m_btnRunter, &QPushButton::clicked, this, &frmZarAridu::btnRunter_Click);
    connect(m_frmBilder->ZufallsSender(), &QAction::triggered, this,
            &frmZarAridu::ZufallsSender_Click);
    connect(m_frmBilder->RadiosenderFehler(), &QAction::triggered, this,
            &frmZarAridu::RadiosenderFehler_Click);
    connect(m_frmBilder->MarkiertBearbeiten(), &QAction::triggered, this,
            &frmZarAridu::MarkiertBearbeiten_Click);
    connect(m_MyButton4, &QToolButton::clicked, this, &frmZarAridu::MyButton4_Click);
    connect(m_MyButton5, &QToolButton::clicked, this, &frmZarAridu::MyButton5_Click);
    // Starts with the down arrow; btnRunter_Click swaps it with the up arrow as the list grows and
    // shrinks.
    m_btnRunter->setIcon(m_frmBilder->imgDown());

    // One tick a second for the clock; Form_Load starts it and draws it once straight away.
    m_Timer2.setInterval(1000);
    connect(&m_Timer2, &QTimer::timeout, this, &frmZarAridu::Timer2_Timer);
    // While the meter draws, the gauge and the clock tick on its frames.
    m_meter = std::make_unique<MeterDrive>(
            MeterDrive::Parts { this, &m_Timer1, m_statusTimers, m_picVUMeter[0], m_picVUMeter[1],
                    m_Knob2, &m_tmrProgress, [this] { tmrProgress_Timer(); }, &m_Timer2,
                    [this] { Timer2_Timer(); }, [this] { return m_player->PlayChannel(); } },
            nullptr);

    m_windowMenu = new QMenu(this);
    m_windowMenu->setObjectName(u"windowMenu"_s);
    m_windowMenu->addAction(u"Verbindung (Proxy) ..."_s, this, &frmZarAridu::showProxySettings);
    m_actReconnect = m_windowMenu->addAction(u"Automatisch neu verbinden"_s);
    m_actReconnect->setObjectName(u"actReconnect"_s);
    m_actReconnect->setCheckable(true);
    // The check mark starts from the player's current setting; startAudio later sets it from the
    // stored settings and marks it as read.
    m_actReconnect->setChecked(m_player->autoReconnect());
    connect(m_actReconnect, &QAction::toggled, m_player, &Player::setAutoReconnect);
    // "Titel unter 60 Sekunden nicht behalten", "Bereits aufgenommene Titel überspringen".
    m_windowMenu->addSeparator();
    (new RecordingOptions(m_settings, *m_recorder, this))->addMenuEntries(m_windowMenu);
    // Planned recordings add their entries to the same menu and read the current station through
    // the lambda; they are started in startWithList.
    m_planned = new PlannedRecordingsControl(
            this, m_windowMenu, *m_db, *m_recorder, [this] { return m_AktNr; }, this);
    // Adds the notification switch and the sleep timer to the menu.
    m_desktop = new DesktopIntegration(*this, m_settings);

    KeyboardAccess::Controls keys;
    keys.window = this;
    keys.MyButton2 = m_MyButton2;
    keys.btnStop = m_btnStop;
    keys.btnRecord = m_btnRecord;
    keys.btnFavorit = m_btnFavorit;
    keys.btnMekzettel = m_btnMekzettel;
    keys.MyButton7 = m_MyButton7;
    std::copy(std::begin(m_btnMemo), std::end(m_btnMemo), keys.btnMemo.begin());
    keys.txtSuche = m_txtSuche;
    keys.ListView1 = m_ListView1;
    keys.Knob1 = m_Knob1;
    keys.windowMenu = m_windowMenu;
    // As the controls stand: the top bar, the transport row, the presets and the
    // functions beside them, then the search and selectors left of the list.
    keys.tabOrder = { m_MyButton8, m_MyButton7, m_MyButton6, m_Command4, m_Command2, m_MyButton2,
        m_btnStop, m_btnRecord, m_btnFavorit, m_Command1, m_btnWeb, m_btnExplorer, m_Knob1,
        m_Knob2 };
    for (QToolButton *b : m_btnMemo)
        keys.tabOrder << b;
    keys.tabOrder << QList<QWidget *> { m_btnFestsender, m_MyButton3, m_btnMekzettel, m_MyButton4,
        m_MyButton5, m_txtSuche, m_cboFiltern, m_cboGenre, m_cboLand, m_cboSortieren, m_ListView1,
        m_btnRunter };
    new DialogFocus(this);
    m_keys = new KeyboardAccess(
            keys,
            [this] {
                // What a right click on the title does.
                if (m_notepad)
                    m_notepad->lblSong_MouseUp(Qt::RightButton);
            },
            this);
    nameControls();
}

frmZarAridu::~frmZarAridu()
{
    // unloadAudio returns at once when audio never started or closeEvent has already freed it, so
    // calling it here is always possible.
    unloadAudio();
    m_meter.reset(); // its X connection and the timers it rides go before the window
}

bool frmZarAridu::boosterOn() const
{
    return m_volume->BoosterOn();
}

QString frmZarAridu::ActiveFilterControl() const
{
    return m_list->ActiveFilterControl();
}

bool frmZarAridu::Form_Load(const StartupEnvironment &env)
{
    // btnStop already stands exactly over MyButton2 (buildControls).
    QDir::setCurrent(env.programFolder);
    // The three gains are handed to the volume control further down, before the booster's stored
    // state is applied.
    m_BoosterGains[0] = 4;
    m_BoosterGains[1] = -2;
    m_BoosterGains[2] = 8;

    m_paths = AppPaths::compute(
            env.programFolder, env.documentsFolder, env.systemFolder, env.serverBaseUrl);
    // The real database is assigned into the object m_db already holds, so the references to *m_db
    // that the controllers received in the constructor stay valid.
    m_serverBaseUrl = env.serverBaseUrl;
    *m_db = StationDatabase(m_paths.DbPath);
    m_list->setActiveFilterControl(u"sortieren"_s);

    const StartupFilesResult files = prepareStartupFiles(m_paths);
    // On this early return no settings have been read, so Form_QueryUnload writes none of the four
    // values back.
    if (files == StartupFilesResult::EndProgram)
        return false;
    // The online services need the paths and the database, so they are built here rather than in
    // the constructor; they start only in startWithList.
    m_online = new OnlineServices(
            this, { m_MyButton3, m_btnWeb, m_btnExplorer, m_MyButton7, m_MyButton6 }, *m_db,
            m_paths, m_serverBaseUrl, [this] { return m_btnWebTag; },
            [this] { m_list->RefreshList(); });

    m_lblBPS->clear();
    m_lblGenre->clear();
    m_lblOrt->clear();

    FillCountrySelector(m_cboLand, selectorPictures());
    m_details->setFolders(m_paths.DataFolder, m_paths.programFolder);
    m_details->showFallback();

    {
        // Adding entries must not look like a user's choice.
        const QSignalBlocker b1(m_cboGenre), b2(m_cboSortieren), b3(m_cboFiltern);
        m_cboGenre->addItems(GenreVocabulary::selectorItems());
        m_cboSortieren->addItems(
                { u"Sendername"_s, u"Abspielhäufigkeit"_s, u"Abspieldatum"_s, u"Bewertung"_s });
        m_cboFiltern->addItems({ u"Alle"_s, u"Favoriten"_s, u"Bitrate > 127"_s, u"Bitrate > 159"_s,
                u"Bitrate > 191"_s, u"Eigene Sender"_s });
        // The signals are still blocked, so the edit texts show the selectors' captions without
        // counting as a choice.
        m_cboGenre->setEditText(u"Genre"_s);
        m_cboSortieren->setEditText(u"Sortieren"_s);
        m_cboFiltern->setEditText(u"Filtern"_s);
    }

    // Sets the mask and the painted skin for the see-through view; the window has no shape before
    // this call.
    SetTransparentColor(WindowShape::kTransparentKey);
    m_Timer2.start();
    Timer2_Timer();
    m_recorder->setFolder(m_paths.RecordFolder);

    // Without a usable list the window stays open (its message was shown); the sound
    // and its volume do not depend on the list. A locked list is loaded once it is free.
    const bool listShown = files == StartupFilesResult::Ready && loadStationData();

    // listShown was computed before audio, and loadStationData runs only for Ready files; a locked
    // database is loaded later by ListLockWait. A false return from initAudio means a wrong engine
    // version or no usable sound device, while a missing sound server still returns true.
    if (!initAudio(env))
        return false;

    // Our output volume is the program's own: the sound server does not keep it across
    // runs, so the last value comes from the settings (else the engine's start value).
    const std::optional<int> volume = m_settings.readVolume();
    // Example: no stored volume and an engine volume of 0.5 give 50; no stored volume and no
    // engine yet give 100.
    m_Knob1->setValue(volume             ? *volume
                    : m_audioInitialised ? qRound(audio::GetVolume() * 100.0f)
                                         : 100);
    audio::SetVolume(m_Knob1->value() / 100.0f); // also when the knob stood there already
    // From here on the knob holds a real value: closing stores it, and a later startAudio for a
    // late sound server applies it.
    m_volumeRead = true;
    m_lblVolChan->setText(QString::number(m_Knob2->value()) + u" %"_s);
    m_lblVol->setText(QString::number(m_Knob1->value()) + u" %"_s);

    // The stored text becomes the booster's state text and the toggle runs once: a
    // stored "0" ends up off, any other text on.
    m_volume->setBoosterGains(m_BoosterGains);
    m_volume->setBoosterTag(m_settings.readBooster() ? u"1"_s : u"0"_s);
    m_volume->Command1_Click();
    m_boosterRead = true;
    // With a locked database the window waits; env is captured by value, so the callback still has
    // it after Form_Load has returned.
    if (files == StartupFilesResult::DatabaseLocked) {
        m_listWait = new ListLockWait(
                { this, m_lblSong }, [this] { return checkWorkingList(m_paths, 0); },
                [this, env] {
                    if (loadStationData())
                        startWithList(env);
                },
                this);
        return true;
    }
    // A list that failed to load leaves the window open without online services, planned
    // recordings or desktop integration started.
    if (listShown)
        startWithList(env);
    return true;
}

// Starts everything that needs a loaded list; it runs either from Form_Load or, for a locked list,
// from the wait's callback.
void frmZarAridu::startWithList(const StartupEnvironment &env)
{
    m_frmBilder->SetPopupMenuBitmaps();
    m_online->start({ env.listCheckDelayMs, env.updateCheckIntervalMs });
    m_planned->start(m_paths.DbPath, m_paths.RecordFolder);
    m_desktop->start(env.sessionBus);
    // Keyboard and screen-reader users start at the current station.
    m_ListView1->setFocus(Qt::OtherFocusReason);
}

bool frmZarAridu::loadStationData()
{
    // Said once: every change would fail later, each with its own message.
    if (m_db->isReadOnly())
        MsgBox(u"Die Senderliste ist schreibgeschützt:\n"_s + m_paths.DbPath
                        + u"\n\nFavoriten, Bewertungen, Merkzettel, Festsender, eigene Sender "
                          "und Listen-Updates können nicht gespeichert werden, solange die Datei "
                          "nicht beschreibbar ist."_s,
                MessageBox::kExclamation, u"Hinweis"_s);
    // The notepad exists only from here on, which is why other code checks m_notepad for null.
    m_notepad = new NotepadController(this, m_lblSong, m_btnMekzettel, *m_db,
            { m_serverBaseUrl + u"/sendeMerkzettel.php"_s, m_settings.readNotepadAccessCode() },
            m_serverBaseUrl);
    // Notes a locked list kept from being stored before the last run ended.
    m_notepad->store().setPendingFile(m_paths.DataFolder + u"merkzettel-ausstehend.json"_s);
    // On failure m_AktNr has not been read, so closing leaves the stored station number untouched.
    if (!m_list->FillStationList()) {
        MsgBox(u"Senderliste konnte nicht generiert werden!"_s, MessageBox::kCritical,
                u"Fehler!"_s);
        return false;
    }

    m_AktNr = m_settings.readAktNr();
    m_aktNrRead = true;
    m_list->SelectCurrentStation();
    // LoadStation keeps the read number only if the database has a station with a URL for it;
    // otherwise m_AktNr stays as read and m_station stays empty.
    LoadStation(m_AktNr);
    m_btnWebTag = m_station.SenderLink;
    m_presets->LoadFestsender();
    return true;
}

bool frmZarAridu::initAudio(const StartupEnvironment &env)
{
    // The upper 16 bits of the version must equal 0x0204, the 2.4 the message names.
    if ((audio::GetVersion() >> 16) != 0x0204) {
        MsgBox(u"Datei 'BASS.DLL' Version 2.4 fehlt!"_s, MessageBox::kCritical, u"Kestrune"_s);
        return false;
    }
    m_audioDevice = env.audioDevice;
    m_netTimeoutMs = env.netTimeoutMs;
    if (startAudio())
        return true;
    if (audio::ErrorGetCode() != audio::ERROR_DRIVER) { // a device that does not exist
        MsgBox(u"Es wurde keine kompatible Soundkarte gefunden!"_s, MessageBox::kCritical,
                u"Fehler!"_s);
        return false;
    }
    // No sound server yet: the window opens anyway, and play waits until there is one.
    new SoundServerWait(
            { this, m_MyButton2, m_lblSong }, [this] { return startAudio(); }, this);
    return true;
}

bool frmZarAridu::startAudio()
{
    // m_audioInitialised is set only after a successful start, so unloadAudio frees only an engine
    // that was really started.
    if (!audio::Init(m_audioDevice, 44100, 0, reinterpret_cast<void *>(winId())))
        return false;
    m_audioInitialised = true;
    audio::SetConfig(audio::CONFIG_NET_PLAYLIST, 1);
    audio::SetConfig(audio::CONFIG_NET_PREBUF, 0);
    m_player->setProxy(false, QString()); // the system's proxy settings
    // The reconnect flag is read here, so it is marked as read, and written back on close, only
    // once audio has really started.
    m_actReconnect->setChecked(m_settings.readReconnect());
    m_player->setAutoReconnect(m_actReconnect->isChecked());
    m_reconnectRead = true;
    audio::SetConfig(audio::CONFIG_NET_TIMEOUT, audio::DWORD(m_netTimeoutMs));
    if (m_volumeRead) // a start after the sound server came: the knob stands already
        audio::SetVolume(m_Knob1->value() / 100.0f);
    return true;
}

void frmZarAridu::unloadAudio()
{
    if (!m_audioInitialised)
        return;
    // Cleared first, so a second call, from the destructor after closeEvent, returns at once.
    m_audioInitialised = false;
    // The timers and the meter stop before the engine is freed, so no tick asks a freed channel
    // for its level or position.
    m_Timer1.stop();
    m_meter->cancel();
    m_tmrProgress.stop();
    m_planned->shutdown();
    // Freeing the engine also cancels a connection that is still being opened, so the
    // worker can be joined at once.
    audio::Free();
    m_player->shutdown();
    m_tester->shutdown();
}

SelectorPictures frmZarAridu::selectorPictures() const
{
    SelectorPictures pictures;
    // Index 0 is the neutral picture and 1 to 16 the flags, as imgLand numbers them.
    for (int i = 0; i <= 16; ++i)
        pictures.flags << m_frmBilder->imgLand(i);
    pictures.languageNeutral = m_frmBilder->imgSprache();
    return pictures;
}

void frmZarAridu::LoadStation(qint16 nr)
{
    // m_station is emptied first, so a number without a station, or with an empty URL, leaves an
    // empty station while m_AktNr keeps its old value.
    m_station = Station();
    const std::optional<Station> loaded = m_db->loadStation(nr);
    if (loaded && !loaded->SenderUrl.isEmpty()) {
        m_station = *loaded;
        m_AktNr = loaded->Nr;
    }
}

void frmZarAridu::ShowStationDetails(
        const QString &land, const QString &sprache, const QString &bild)
{
    m_details->ShowStationDetails(land, sprache, bild);
}

void frmZarAridu::btnFavorit_Click()
{
    using namespace MessageBox;
    // Removing a favourite asks first; adding one does not.
    if (m_station.Favorit) {
        const int answer = MsgBox(u"Dieser Radiosender ist bereits als Favorit gespeichert.\n"
                                  "Soll der Status Favorit entfernt werden?"_s,
                kYesNoQuestion, u"Hinweis!"_s);
        if (answer == kNo) {
            frmStatus::ShowStatus(this, u"\nDiesen Radiosender als Favorit belassen"_s);
            return;
        }
    }
    const bool favorit = !m_station.Favorit;
    // The database is written first and m_station changes only on success, so a failed write
    // leaves both as they were.
    if (!m_db->updateStation(m_AktNr, { { StationDatabase::Field::Favorit, favorit } })) {
        MsgBox(u"Der Favorit konnte nicht gespeichert werden: "_s + m_db->failureText(),
                kExclamation, u"Fehler!"_s);
        return;
    }
    m_station.Favorit = favorit;
    frmStatus::ShowStatus(this,
            u"Radiosender \""_s + m_station.SenderName
                    + (favorit ? u"\" zu Favoriten hinzugefügt"_s : u"\" als Favorit gelöscht"_s));
}

void frmZarAridu::SetTransparentColor(QRgb key)
{
    m_key = key;
    // The runs come from the raw skin, where the key pixels still carry the key colour; the
    // transparent copy has them cleared to 0 and would no longer match.
    const QList<QRect> runs = WindowShape::CreateRegionFromBitmap(m_skin, key);
    // The mask also keeps clicks on see-through pixels from reaching the window.
    setMask(WindowShape::toRegion(runs));
    m_skinShown = m_translucent ? WindowShape::withKeyTransparent(m_skin, key) : m_skin;
    for (ClockFace *face : { m_lblZeit, m_lblDatum, m_lblProgress })
        face->setBackground(m_skinShown);
    update();
}

void frmZarAridu::MyButton8_Click()
{
    // Checked uses kTransparentKey, so the pixels renderSkin keyed are cut away; unchecked uses
    // kNotTransparentKey, which those pixels do not match, so they stay in the mask and show their
    // key colour.
    const bool transparent = m_MyButton8->isChecked();
    m_MyButton8->setToolTip(
            transparent ? u"Ansicht nicht transparent"_s : u"Ansicht transparent"_s);
    setFixedSize(SkinLayout::skinSize);
    SetTransparentColor(
            transparent ? WindowShape::kTransparentKey : WindowShape::kNotTransparentKey);
}

void frmZarAridu::btnRunter_Click()
{
    // The Tag holds the state: "0" short, "1" tall. A click on "0" makes the list tall and stores
    // "1"; any other value, even no Tag at all, makes it short and stores "0".
    const bool tall = m_btnRunter->property("Tag").toString() == u"0";
    m_ListView1->setGeometry(tall ? SkinLayout::ListView1Tall : SkinLayout::ListView1Short);
    m_btnRunter->setGeometry(tall ? SkinLayout::btnRunterTall : SkinLayout::btnRunterShort);
    m_btnRunter->setIcon(tall ? m_frmBilder->imgUp() : m_frmBilder->imgDown());
    m_btnRunter->setToolTip(tall ? u"Liste verkleinern"_s : u"Liste vergrößern"_s);
    // The accessible name follows the tooltip, so a screen reader announces what the next click
    // will do.
    m_btnRunter->setAccessibleName(m_btnRunter->toolTip());
    m_btnRunter->setProperty("Tag", tall ? u"1"_s : u"0"_s);
}

void frmZarAridu::chooseRow(qint16 nr)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    LoadStation(nr);
    // Command1 becomes usable as soon as any row has been chosen.
    m_Command1->setEnabled(true);
    QGuiApplication::restoreOverrideCursor();
}

void frmZarAridu::listRightClicked(qint16 nr, const QPoint &globalPos)
{
    chooseRow(nr); // the menu acts on the row under the click
    m_frmBilder->Menue()->popup(globalPos);
}

void frmZarAridu::ZufallsSender_Click()
{
    const int n = m_list->model()->rowCount();
    // With fewer than two rows there is nothing to choose from.
    if (n < 2)
        return;
    // k counts from 1: with 5 rows it lies in 1..5 and the row index k - 1 in 0..4. Only the
    // selection and the scroll position change here; nothing is played.
    const int k = frmBilder::Zufallszahl(1, n);
    const QModelIndex index = m_list->model()->index(k - 1, StationListModel::SenderName);
    m_ListView1->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_ListView1->scrollTo(index);
}

void frmZarAridu::RadiosenderFehler_Click()
{
    RadiosenderFehler(m_station, *m_db, m_serverBaseUrl, this);
}

void frmZarAridu::MarkiertBearbeiten_Click()
{
    openEditDialog();
}

void frmZarAridu::MyButton5_Click()
{
    openEditDialog();
}

void frmZarAridu::openEditDialog()
{
    // From the menu as from the button, the main window takes no input meanwhile.
    if (m_list->model()->rowCount() == 0)
        return;
    frmBearbeiten::Hooks hooks;
    // After a save m_station follows only when the edited station is the current one; the list row
    // is refreshed either way.
    hooks.saved = [this](const Station &s) {
        if (s.Nr == m_AktNr)
            m_station = s;
        m_list->model()->refreshStation(s.Nr, s.SenderUrl, s.SenderName, s.bewertung);
    };
    hooks.refillList = [this] { m_list->RefreshList(); };
    auto *dialog = new frmBearbeiten(this, *m_db, m_station, selectorPictures(),
            { m_paths.DataFolder, m_details->fallbackPictureFile() }, std::move(hooks));
    // The dialog deletes itself on close, and show returns at once, so the hooks may run long
    // after this method has ended.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void frmZarAridu::MyButton4_Click()
{
    frmAddSender::Hooks hooks;
    hooks.muteMainChannel = [this] {
        audio::ChannelSetAttribute(m_player->PlayChannel(), audio::ATTRIB_VOL, 0.0f);
    };
    // Restores to Knob2's percentage, the value lblVolChan shows: 80 on the knob gives 0.8.
    hooks.restoreMainChannel = [this] {
        audio::ChannelSetAttribute(
                m_player->PlayChannel(), audio::ATTRIB_VOL, m_Knob2->value() / 100.0f);
    };
    hooks.refillList = [this] { m_list->RefreshList(); };
    auto *dialog = new frmAddSender(this, *m_db, *m_tester, selectorPictures(),
            { m_paths.DataFolder, m_details->fallbackPictureFile(),
                    m_serverBaseUrl + u"/hilfe/#1"_s },
            std::move(hooks));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void frmZarAridu::MyButton2_Click()
{
    // An empty list plays nothing.
    if (m_list->model()->rowCount() == 0)
        return;
    // The gauge stops and empties before the new stream starts, so no percentage from the previous
    // station shows.
    m_tmrProgress.stop();
    m_ProgressBar1->setValue(0);
    m_btnRecord->setEnabled(true);
    m_Command1->setEnabled(true);
    // Plays whatever m_station holds: the station last loaded by a row choice, a preset or
    // start-up.
    m_player->RadioPlay(m_station.SenderUrl, m_station.Absenkung,
            { m_station.SenderName, m_station.Bitrate, m_station.Genre, m_station.SenderLink });
    m_counter->playStarted(m_AktNr);
    m_btnWebTag = m_station.SenderLink;
    m_tmrProgress.start();
    // Starting a station from the list releases every preset button.
    m_presets->releaseAll();
    m_lblOrt->setText(m_station.Ort);
    ShowStationDetails(m_station.Land, m_station.Sprache, m_station.SenderBild);
    m_player->SetTransportState(false);
}

void frmZarAridu::Timer1_Timer()
{
    m_meter->tick();
}

void frmZarAridu::tmrProgress_Timer()
{
    const audio::HSTREAM channel = m_player->PlayChannel();
    // A position of QWORD(-1) counts as no value, and both positions must have one for the gauge
    // to move.
    const audio::QWORD buffered = audio::StreamGetFilePosition(channel, audio::FILEPOS_BUFFER);
    const audio::QWORD end = audio::StreamGetFilePosition(channel, audio::FILEPOS_END);
    // A stream that has gone by itself shows an empty gauge. Without any channel (a
    // stop frees the stream, a play empties the gauge first) it keeps where it stood.
    int p = channel ? 0 : m_ProgressBar1->value();
    // end > 0 keeps the division defined. Example: 65536 of 262144 bytes buffered gives 25.
    if (buffered != audio::QWORD(-1) && end != audio::QWORD(-1) && end > 0)
        p = int(qRound(double(buffered) * 100.0 / double(end)));
    // When gaugeTicked returns false the bar and its label stay as they are.
    if (!m_statusTimers->gaugeTicked(p))
        return;
    const InPlaceBatch oneFlush;
    m_ProgressBar1->setValue(p);
    m_lblProgress->setText(QString::number(p) + u'%');
}

void frmZarAridu::showProxySettings()
{
    ProxyDialog dialog(*m_player, this);
    dialog.exec();
}

void frmZarAridu::Timer2_Timer()
{
    // The time in the user's format (with seconds, without the time zone), the date as
    // day.month.year.
    const LocalTimeSource::Reading now = m_localTime.now();
    m_lblZeit->setText(m_clockText.timeText(QLocale(), now.time));
    // The date label is rewritten only when the day changes, so most ticks touch only the time.
    if (now.date != m_shownDate) {
        m_shownDate = now.date;
        m_lblDatum->setText(now.date.toString(u"dd.MM.yyyy"_s));
    }
}

void frmZarAridu::Form_QueryUnload()
{
    // The body runs at most once, however often the method is called.
    if (m_unloaded)
        return;
    m_unloaded = true;
    // Each value is written only if it was read at start, so a start that ended early leaves the
    // stored value as it was rather than writing a default.
    if (m_aktNrRead)
        m_settings.writeAktNr(m_AktNr);
    if (m_boosterRead)
        m_settings.writeBooster(m_volume->BoosterOn());
    if (m_volumeRead)
        m_settings.writeVolume(m_Knob1->value());
    if (m_reconnectRead)
        m_settings.writeReconnect(m_actReconnect->isChecked());
    m_settings.sync();
}

void frmZarAridu::closeEvent(QCloseEvent *event)
{
    // Settings are written first; unloadAudio then stops the timers and the engine before the
    // notepad and the play counter write to the database.
    Form_QueryUnload();
    unloadAudio();
    if (m_notepad)
        m_notepad->unload(); // its list goes back into the table
    // flushUnsaved gives the number of plays it could not store; any non-zero count is reported
    // together with the database's failure text.
    if (const int unsaved = m_counter->flushUnsaved())
        MsgBox(u"Die Abspielzählung ("_s + QString::number(unsaved)
                        + u" Wiedergaben) konnte nicht gespeichert werden: "_s
                        + m_db->failureText(),
                MessageBox::kExclamation, u"Fehler!"_s);
    if (frmStatus *status = frmStatus::current())
        status->close();
    event->accept();
    emit closed();
}

void frmZarAridu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Source mode copies the skin's alpha as it is, so the cleared key pixels make the window
    // see-through instead of blending over what was there before.
    if (m_translucent)
        p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_skinShown);
}

void frmZarAridu::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // The window's own menu belongs to its free background; labels pass their
        // clicks on to the window, and the title's right click is the notepad's.
        if (!childAt(pos))
            m_windowMenu->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Where the platform places windows itself (Wayland), the compositor moves it.
    if (WindowShape::needsSystemMove(QGuiApplication::platformName()) && windowHandle()
            && windowHandle()->startSystemMove())
        return;
    // Also reached when the compositor would not start a system move; the program then drags the
    // window itself.
    setCursor(Qt::SizeAllCursor);
    // The anchor is the press point inside the window; every move shifts the window by the
    // pointer's distance from it.
    m_dragAnchor = pos;
    m_dragging = true;
}

void frmZarAridu::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    unsetCursor();
}

void frmZarAridu::mouseMoveEvent(QMouseEvent *event)
{
    // Any move over the window's free background hides the hover panel.
    m_fraToolTip->hidePanel();
    // lblSong passes its own moves on to the window: they keep its hover colour.
    if (!m_lblSong->geometry().contains(event->position().toPoint()))
        m_titleHighlight->clear();
    // A drag needs both a press recorded here and the left button still held; a drag the
    // compositor took over never sets m_dragging.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    using namespace WindowShape;
    // Without a screen, a 1920 by 1080 area at the origin is assumed.
    const QRect screenRect = screen() ? screen()->geometry() : QRect(0, 0, 1920, 1080);
    const QPoint delta = event->position().toPoint() - m_dragAnchor;
    // Positions are made relative to the screen and turned into twips for snapping, then back.
    // Example: x 10 on a screen starting at 0 gives 150 twips, under 350, so it snaps to 0; x 30
    // gives 450 and stays.
    const int left = snapToScreenEdge((x() + delta.x() - screenRect.left()) * kTwipsPerPixel,
            screenRect.width() * kTwipsPerPixel, width() * kTwipsPerPixel);
    const int top = snapToScreenEdge((y() + delta.y() - screenRect.top()) * kTwipsPerPixel,
            screenRect.height() * kTwipsPerPixel, height() * kTwipsPerPixel);
    move(screenRect.left() + left / kTwipsPerPixel, screenRect.top() + top / kTwipsPerPixel);
}
