#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class StationDatabase;
class StationForm;
class StreamTester;
struct SelectorPictures;

// "Eigenen Radiosender hinzufügen": the user enters a station, tests its address by
// hearing it for a few seconds and stores it in the lowest free own-station slot.
// While it is open the main window takes no input and its channel is muted after the
// first test; closing gives the channel its volume back.
class frmAddSender : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> muteMainChannel;
        std::function<void()> restoreMainChannel; // the channel knob's volume again
        std::function<void()> refillList;
    };
    struct Places {
        QString dataFolder;
        QString fallbackPicture;
        QString helpUrl; // ".../hilfe/#1"
    };
    frmAddSender(QWidget *mainWindow, StationDatabase &db, StreamTester &tester,
            const SelectorPictures &pictures, const Places &places, Hooks hooks);
    ~frmAddSender() override;

    void btnTesten_Click();
    void Timer1_Timer();
    void Command1_Click();
    void btnWeb_Click();
    void MyButton2_Click();

    // The URL check of the test and of adding: an absolute http or https address with
    // a host, at least 12 characters, nothing around it.
    static bool isPlausibleUrl(const QString &url);

    StationForm *form() const { return m_form; }
    QLabel *lblStatus() const { return m_lblStatus; }
    QLineEdit *lblFreierDatensatz() const { return m_lblFreierDatensatz; }
    QPushButton *Command1() const { return m_Command1; }
    bool SenderGefunden() const { return m_SenderGefunden; }
    std::optional<qint16> freeSlot() const { return m_slot; }
    bool Timer1Active() const { return m_Timer1.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void setStatus(const QString &text, const QColor &background, const QColor &textColour);
    // The player's channel is silent from a test's start until its stream is over.
    void muteMainChannel();
    void unmuteMainChannel();

    QWidget *m_main;
    StationDatabase &m_db;
    StreamTester &m_tester;
    Places m_places;
    Hooks m_hooks;
    StationForm *m_form;
    QLineEdit *m_lblFreierDatensatz;
    QLabel *m_lblStatus;
    QToolButton *m_btnTesten, *m_btnWeb;
    QPushButton *m_Command1, *m_MyButton1, *m_MyButton2;
    QTimer m_Timer1;
    std::optional<qint16> m_slot;
    bool m_SenderGefunden = false; // a test found the stream of m_testedUrl
    QString m_testedUrl; // the address the last test was started for
    bool m_muted = false;
};
