#pragma once

#include <QColor>
#include <QRect>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QWidget;

// The level meter's frames handed to the X server ahead of time: each frame is two
// filled rectangles a bar behind a SYNC Await on the server's clock, so the server
// draws it at its moment by itself. The GUI thread wakes a few times a second to send
// the next frames instead of 25 times for one each; what a frame shows is the sound
// heard during it, which is mixed (and known) a few hundred milliseconds before.
//
// Frames go over a connection of their own (an Await holds up everything behind it on
// its connection); a second one cancels: a counter that every Await also waits for is
// raised, and the frames not drawn yet are drawn at once (a stop, the channel knob).
// What it draws is not in the window's backing store: the bars' widgets repaint with
// the heights shown now (shownHeights), and the next frame draws over anything older.
// Only for bars that nothing lies over: the X server clips to the window's shape and
// to other windows, not to sibling widgets. GUI thread only.
class DirectMeter {
public:
    // Bar heights in pixels for the sound heard during spanMs ending inMs from now.
    using Source = std::function<std::pair<int, int>(int spanMs, int inMs)>;

    // Null where the window is not on an X server with SYNC, or its visual has no plain
    // red, green and blue.
    static std::unique_ptr<DirectMeter> create(QWidget &window, QColor trough, QColor bar);
    ~DirectMeter();

    // Sends the frames every frameMs from the last one sent (or now) up to horizonMs from
    // now, the bars at these places in the window. False where the window's X window
    // is no longer the one it was made for.
    bool schedule(
            const std::array<QRect, 2> &bars, int frameMs, int horizonMs, const Source &source);
    // Draws the frames sent and not drawn yet at once and returns when the server has;
    // the next schedule() starts now.
    void cancel();
    // The heights of the frame on screen now (after cancel: of the last one sent).
    std::pair<int, int> shownHeights() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Frame {
        Clock::time_point at;
        std::pair<int, int> heights;
    };
    struct Connections;
    DirectMeter(std::unique_ptr<Connections> x, QWidget &window);
    void drawFrame(const std::array<QRect, 2> &bars, std::pair<int, int> heights);
    qint64 serverTimeAt(Clock::time_point t) const;

    std::unique_ptr<Connections> m_x;
    QWidget &m_window;
    qint64 m_serverMinusLocalMs = 0;
    quint32 m_cancels = 0; // the cancel counter's value
    Clock::time_point m_nextFrame {}; // none sent: the epoch
    std::array<Frame, 64> m_sent {}; // ring of frames sent, for shownHeights
    std::size_t m_sentCount = 0;
};
