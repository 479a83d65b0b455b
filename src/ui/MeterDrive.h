#pragma once

#include "FrameRider.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class DirectMeter;
class Knob;
class LevelMeter;
class QTimer;
class QWidget;
class StatusTimers;

// Drives the level meter's two bars from the meter's timer (Timer1): 25 frames a second
// drawn by the GUI, or, where the window is an X11 window, a tick five times a second
// that hands the next frames to the X server (DirectMeter), which draws each at its
// moment. The buffer gauge and the clock ride on the same frames (FrameRider).
class MeterDrive : public QObject {
    Q_OBJECT
public:
    // 25 frames a second, as fast as an eye follows a meter; each shows the peak of the
    // sound played since the frame before.
    static constexpr int kFrameMs = 40;
    // Where the X server draws the frames sent ahead, the tick that sends them, shows
    // the gauge and the clock comes five times a second.
    static constexpr int kTickMs = 200;

    struct Parts {
        QWidget *window;
        QTimer *meter; // Timer1: its timeout calls tick()
        StatusTimers *status;
        LevelMeter *left;
        LevelMeter *right;
        Knob *channelKnob; // scales the bars
        QTimer *gauge;
        std::function<void()> gaugeTick;
        QTimer *clock;
        std::function<void()> clockTick;
        std::function<std::uint32_t()> channel; // the stream playing, 0 for none
    };
    MeterDrive(Parts parts, QObject *parent);
    ~MeterDrive() override;

    void tick();
    // Frames sent and not drawn yet are drawn at once (the engine goes away).
    void cancel();

private:
    // The meter's frames sent ahead where they can be; false: this tick draws them.
    bool framesElsewhere(std::uint32_t channel);
    bool scheduleFrames(std::uint32_t channel);
    void keepShownHeights(); // the heights DirectMeter has on screen, into the bars
    void setTick(int ms);

    Parts m_p;
    std::unique_ptr<DirectMeter> m_directMeter; // where the window is an X11 window
    bool m_directMeterTried = false;
    QElapsedTimer m_clock; // since the last frame
    FrameRider m_gaugeOnFrames;
    FrameRider m_clockOnFrames;
};
