#pragma once

#include "AppPaths.h"
#include "ClockFace.h"
#include "Station.h"

#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

class DesktopIntegration;
class PlannedRecordingsControl;
class KeyboardAccess;
class ListLockWait;
class BufferGauge;
class HoverPanel;
class LevelMeter;
class MeterDrive;
class StatusTimers;
class TitleHighlight;
class NotepadController;
class OnlineServices;
class Player;
class Recorder;
class VolumeControl;
class Knob;
class PlayCounter;
class PresetButtons;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;
class TitleHighlight;
class StationDatabase;
class StationListController;
class StationDetails;
class StreamTester;
struct SelectorPictures;
class UserSettings;
class frmBilder;

// What start-up needs from outside the window: where the program and the user's
// documents are, and the server base address. Tests pass temporary folders.
struct StartupEnvironment {
    QString programFolder;
    QString documentsFolder;
    QString systemFolder;
    QString serverBaseUrl;
    int audioDevice = -1; // the default output device; 0: no sound (tests)
    int netTimeoutMs = 9000; // how long a server may take to answer
    int listCheckDelayMs = 2000; // the one list check after start-up; negative: none
    int updateCheckIntervalMs = 60000; // the program update check runs on the third tick
    // Media controls and title notifications on the session bus (the program; tests
    // that are about them). Off: the window never talks to the bus.
    bool sessionBus = false;
};

// The main window, frameless and shaped by its skin. It lives for the whole run and
// owns what lasts: the paths fixed at start-up, the current station, the booster
// state, the station list with its selectors (StationListController), the picture
// holder with the list's menu, the hover panel and the play counter.
class frmZarAridu : public QWidget {
    Q_OBJECT
public:
    explicit frmZarAridu(UserSettings &settings, QWidget *parent = nullptr);
    ~frmZarAridu() override;

    // The start-up sequence. False: the program ends (the message was shown) and
    // nothing is written at close.
    bool Form_Load(const StartupEnvironment &env);

    // The current station: loads the row into the record; a number without a row or
    // without stream address leaves the record empty. Neither plays nor shows.
    void LoadStation(qint16 nr);
    // Country flag, language flag and picture of the detail panel.
    void ShowStationDetails(const QString &land, const QString &sprache, const QString &bild);

    void btnFavorit_Click();
    void MyButton8_Click();
    void btnRunter_Click();
    void ZufallsSender_Click();
    void RadiosenderFehler_Click();
    void MarkiertBearbeiten_Click();
    void MyButton4_Click(); // add an own station
    void MyButton5_Click(); // edit the current station
    void Timer2_Timer();
    void MyButton2_Click();
    void Timer1_Timer();
    void tmrProgress_Timer();
    void showProxySettings();

    const AppPaths &paths() const { return m_paths; }
    const Station &station() const { return m_station; }
    qint16 AktNr() const { return m_AktNr; }
    bool boosterOn() const;
    const int *BoosterGains() const { return m_BoosterGains; }
    QString ActiveFilterControl() const;
    StationListController *stationList() const { return m_list; }
    PlayCounter *playCounter() const { return m_counter; }
    Player *player() const { return m_player; }
    OnlineServices *online() const { return m_online; }
    NotepadController *notepad() const { return m_notepad; }
    PresetButtons *presets() const { return m_presets; }
    ListLockWait *listWait() const { return m_listWait; }
    DesktopIntegration *desktop() const { return m_desktop; }
    PlannedRecordingsControl *plannedRecordings() const { return m_planned; }
    KeyboardAccess *keyboard() const { return m_keys; }
    Recorder *recorder() const { return m_recorder.get(); }
    VolumeControl *volume() const { return m_volume; }
    LevelMeter *picVUMeter(int i) const { return m_picVUMeter[i]; }
    // The display timers: the level meter and the buffer gauge.
    const QTimer &Timer1() const { return m_Timer1; }
    const QTimer &tmrProgress() const { return m_tmrProgress; }
    const QTimer &Timer2() const { return m_Timer2; }
    QLabel *lblName() const { return m_lblName; }
    QLabel *lblBPS() const { return m_lblBPS; }
    QLabel *lblGenre() const { return m_lblGenre; }
    QLabel *lblOrt() const { return m_lblOrt; }
    ClockFace *lblProgress() const { return m_lblProgress; }
    QLabel *lblVol() const { return m_lblVol; }
    QLabel *lblVolChan() const { return m_lblVolChan; }
    QToolButton *MyButton2() const { return m_MyButton2; }
    QToolButton *btnStop() const { return m_btnStop; }
    QToolButton *btnRecord() const { return m_btnRecord; }
    Knob *Knob2() const { return m_Knob2; }
    HoverPanel *hoverPanel() const { return m_fraToolTip; }
    frmBilder *pictures() const { return m_frmBilder; }
    const QImage &skin() const { return m_skin; }
    QRgb transparentColor() const { return m_key; }
    QString btnWebTag() const { return m_btnWebTag; }
    StationDetails *details() const { return m_details; }
    StreamTester *tester() const { return m_tester; }
    QToolButton *MyButton4() const { return m_MyButton4; }
    QToolButton *MyButton5() const { return m_MyButton5; }

    QTreeView *ListView1() const { return m_ListView1; }
    QComboBox *cboGenre() const { return m_cboGenre; }
    QComboBox *cboSortieren() const { return m_cboSortieren; }
    QComboBox *cboFiltern() const { return m_cboFiltern; }
    QComboBox *cboLand() const { return m_cboLand; }
    QLineEdit *txtSuche() const { return m_txtSuche; }
    QLineEdit *txtCount() const { return m_txtCount; }
    QPushButton *btnRunter() const { return m_btnRunter; }
    QToolButton *MyButton8() const { return m_MyButton8; }
    QToolButton *Command1() const { return m_Command1; }
    QToolButton *MyButton3() const { return m_MyButton3; }
    QToolButton *MyButton6() const { return m_MyButton6; }
    QToolButton *MyButton7() const { return m_MyButton7; }
    QToolButton *btnWeb() const { return m_btnWeb; }
    QToolButton *btnExplorer() const { return m_btnExplorer; }
    QToolButton *btnMekzettel() const { return m_btnMekzettel; }
    QToolButton *btnFestsender() const { return m_btnFestsender; }
    QToolButton *btnMemo(int k) const { return m_btnMemo[k - 1]; } // k = 1..6
    BufferGauge *ProgressBar1() const { return m_ProgressBar1; }
    QLabel *lblSong() const { return m_lblSong; }
    QMenu *windowMenu() const { return m_windowMenu; }
    QAction *actReconnect() const { return m_actReconnect; }
    ClockFace *lblZeit() const { return m_lblZeit; }
    ClockFace *lblDatum() const { return m_lblDatum; }
    QLabel *Image1() const { return m_Image1; }
    Knob *Knob1() const { return m_Knob1; }

signals:
    // The detail panel shows the playing station's picture from this file (the
    // fallback picture when the station has none that can be read).
    void stationPictureShown(const QString &file);
    // The window has closed: the program ends (also when the window was hidden in the
    // tray, whose closing ends no event loop by itself).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildControls(); // frmZarAriduControls.cpp
    void nameControls(); // frmZarAriduNames.cpp; after the keys are given
    SelectorPictures selectorPictures() const;
    void openEditDialog();
    void Form_QueryUnload();
    // The notepad, the list, the current station and the presets: what needs the list.
    // False when the list could not be filled (its message was shown).
    bool loadStationData();
    // What start-up does once the list is shown: menus, checks, plans, desktop, focus.
    void startWithList(const StartupEnvironment &env);
    bool initAudio(const StartupEnvironment &env);
    // Starts the engine on the sound server; false while there is none.
    bool startAudio();
    void unloadAudio();
    void SetTransparentColor(QRgb key);
    void chooseRow(qint16 nr);
    void listRightClicked(qint16 nr, const QPoint &globalPos);

    UserSettings &m_settings;
    AppPaths m_paths;
    QString m_serverBaseUrl;
    std::unique_ptr<StationDatabase> m_db;
    Station m_station;
    qint16 m_AktNr = 0;
    int m_BoosterGains[3] = { 0, 0, 0 };
    QString m_btnWebTag;
    // Settings are written back only when they were read: a start-up that stopped
    // early must not overwrite what the user had.
    bool m_aktNrRead = false;
    bool m_boosterRead = false;
    bool m_volumeRead = false;
    bool m_reconnectRead = false;
    bool m_unloaded = false;

    QImage m_skin;
    QImage m_skinShown; // what paintEvent draws: the skin, or it with see-through pixels
    bool m_translucent = false; // the platform composites windows (Wayland): no shape masks
    QRgb m_key = 0;
    QPoint m_dragAnchor; // mouse position in the window at the last press
    bool m_dragging = false; // a left press on the background moves the window
    TitleHighlight *m_titleHighlight = nullptr; // the running title's hover colour
    QMenu *m_windowMenu = nullptr; // the right-click menu of the free background
    QAction *m_actReconnect = nullptr; // "Automatisch neu verbinden", in m_windowMenu

    frmBilder *m_frmBilder = nullptr;
    StationListController *m_list = nullptr;
    HoverPanel *m_fraToolTip = nullptr;
    PlayCounter *m_counter = nullptr;
    StationDetails *m_details = nullptr;
    StreamTester *m_tester = nullptr; // the add dialog's stream test; lives for the run
    std::unique_ptr<Recorder> m_recorder;
    Player *m_player = nullptr;
    OnlineServices *m_online = nullptr; // from start-up on, once the paths are known
    NotepadController *m_notepad = nullptr; // from start-up on, with a usable database
    PresetButtons *m_presets = nullptr;
    DesktopIntegration *m_desktop = nullptr; // media controls, tray, sleep timer
    PlannedRecordingsControl *m_planned = nullptr; // recordings on a schedule
    ListLockWait *m_listWait = nullptr; // while another program holds the list at start
    KeyboardAccess *m_keys = nullptr;
    VolumeControl *m_volume = nullptr;
    bool m_audioInitialised = false;
    int m_audioDevice = -1; // for the engine's start, also when it is retried
    int m_netTimeoutMs = 0;
    QTimer m_Timer1;
    std::unique_ptr<MeterDrive> m_meter; // drives the bars from m_Timer1
    StatusTimers *m_statusTimers = nullptr;
    QTimer m_Timer2;
    ClockText m_clockText;
    LocalTimeSource m_localTime;
    QDate m_shownDate; // in lblDatum
    QTimer m_tmrProgress;

    QLabel *m_lblName = nullptr, *m_lblSong = nullptr, *m_lblBPS = nullptr, *m_lblGenre = nullptr;
    QLabel *m_lblOrt = nullptr;
    ClockFace *m_lblProgress = nullptr;
    ClockFace *m_lblZeit = nullptr, *m_lblDatum = nullptr;
    QLabel *m_Label4 = nullptr, *m_imgLand = nullptr, *m_imgSprache = nullptr, *m_Image1 = nullptr;
    QLabel *m_lblVol = nullptr, *m_lblVolChan = nullptr;
    LevelMeter *m_picVUMeter[2] = { nullptr, nullptr };
    BufferGauge *m_ProgressBar1 = nullptr;
    QTreeView *m_ListView1 = nullptr;
    QComboBox *m_cboFiltern = nullptr, *m_cboGenre = nullptr, *m_cboLand = nullptr,
              *m_cboSortieren = nullptr;
    QLineEdit *m_txtSuche = nullptr, *m_txtCount = nullptr;
    QPushButton *m_btnRunter = nullptr;
    QToolButton *m_MyButton2 = nullptr, *m_btnStop = nullptr, *m_btnRecord = nullptr,
                *m_btnFavorit = nullptr, *m_Command1 = nullptr, *m_btnWeb = nullptr,
                *m_btnExplorer = nullptr, *m_Command2 = nullptr, *m_Command4 = nullptr,
                *m_MyButton8 = nullptr, *m_MyButton7 = nullptr, *m_MyButton6 = nullptr,
                *m_MyButton3 = nullptr, *m_btnMekzettel = nullptr, *m_MyButton4 = nullptr,
                *m_MyButton5 = nullptr, *m_btnFestsender = nullptr;
    QToolButton *m_btnMemo[6] = {};
    Knob *m_Knob1 = nullptr, *m_Knob2 = nullptr;
};
