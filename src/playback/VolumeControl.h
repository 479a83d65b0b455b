#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class Knob;
class Player;
class QLabel;
class QToolButton;
class StationDatabase;

// The two volume knobs and the booster. Knob1 sets the program's output volume,
// Knob2 the playing stream's volume, remembered per station three seconds after the
// user's first turn of a series. The booster switches a fixed gain curve on the
// three equaliser bands of every stream. GUI thread.
class VolumeControl : public QObject {
    Q_OBJECT
public:
    struct Controls {
        Knob *Knob1 = nullptr;
        Knob *Knob2 = nullptr;
        QLabel *lblVol = nullptr;
        QLabel *lblVolChan = nullptr;
        QToolButton *Command1 = nullptr;
    };

    VolumeControl(const Controls &controls, Player &player, StationDatabase &db,
            std::function<qint16()> currentNr, std::function<void(const QString &)> showStatus,
            QObject *parent = nullptr);

    void setBoosterGains(const int gains[3]);
    // The booster's state text: "0" while on, "1" while off.
    QString boosterTag() const { return m_tag; }
    void setBoosterTag(const QString &tag) { m_tag = tag; }
    bool BoosterOn() const { return m_on; }
    void Command1_Click();

    // Scales the playing stream's volume below Knob2's (a fade-out); 1 gives the stream
    // Knob2's volume again. The knob itself does not move, so the next station starts
    // at its volume.
    void setFadeFactor(double factor);

    void setSaveInterval(int ms) { m_tmrSavePegel.setInterval(ms); }
    bool savePending() const { return m_tmrSavePegel.isActive(); }

private:
    void tmrSavePegel_Timer();
    void showBoosterState();
    void applyStreamVolume();

    Controls m_c;
    Player &m_player;
    StationDatabase &m_db;
    std::function<qint16()> m_currentNr;
    std::function<void(const QString &)> m_showStatus;
    QTimer m_tmrSavePegel;
    QString m_tag = QStringLiteral("1");
    bool m_on = false;
    double m_fade = 1.0;
    int m_gains[3] = { 4, -2, 8 };
};
