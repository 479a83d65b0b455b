#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QToolButton;
class QWidget;

// While there is no sound server, play waits: the play button is off, its tooltip and
// the title line say why, and the engine's start is tried every few seconds. Once it
// starts, the button and the title line are as before and the window says so.
class SoundServerWait : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QWidget *window;
        QToolButton *play;
        QLabel *song;
    };
    static constexpr int kRetryMs = 3000;

    // startEngine: true once the engine runs on a sound server.
    SoundServerWait(const Controls &controls, std::function<bool()> startEngine, QObject *parent);

    bool waiting() const { return m_retry.isActive(); }

private:
    void retry();

    Controls m_c;
    std::function<bool()> m_startEngine;
    QTimer m_retry;
    QString m_playToolTip; // the play button's own, while it says why it waits
};
