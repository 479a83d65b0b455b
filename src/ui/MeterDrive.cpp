#include "MeterDrive.h"

#include "Audio.h"
#include "DirectMeter.h"
#include "InPlacePaint.h"
#include "Knob.h"
#include "LevelMeter.h"
#include "StatusTimers.h"

#include <QTimer>
#include <QWidget>

MeterDrive::MeterDrive(Parts parts, QObject *parent)
    : QObject(parent)
    , m_p(std::move(parts))
    , m_gaugeOnFrames(*m_p.gauge, kFrameMs, m_p.gaugeTick)
    , m_clockOnFrames(*m_p.clock, kFrameMs, m_p.clockTick)
{
    m_p.meter->setInterval(kFrameMs);
    m_p.meter->setTimerType(Qt::PreciseTimer); // even frames
    // Frames sent ahead were scaled by the knob's old value.
    connect(m_p.channelKnob, &QAbstractSlider::valueChanged, this, [this] {
        if (m_p.meter->isActive() && m_p.meter->interval() == kTickMs && m_directMeter) {
            m_directMeter->cancel();
            scheduleFrames(m_p.channel());
        }
    });
}

MeterDrive::~MeterDrive() = default;

void MeterDrive::tick()
{
    // 25 frames a second instead of a query every 10 ms: each frame shows the engine's
    // peak over the whole time since the frame before, so no peak is lost and a bar
    // rises and falls at the same moments as when it was drawn from 10 ms queries.
    const InPlaceBatch oneFlush; // the bars, the gauge and the clock, where they change
    const int sinceLast = m_clock.isValid() ? int(m_clock.restart()) : kFrameMs;
    if (!m_clock.isValid())
        m_clock.start();
    const audio::HSTREAM channel = m_p.channel();
    const bool active = audio::ChannelIsActive(channel) != audio::ACTIVE_STOPPED;
    const bool draw = m_p.status->meterTicked(active);
    if (!m_p.meter->isActive())
        m_clock.invalidate(); // the next first frame covers one frame's time
    if (draw && active && framesElsewhere(channel))
        return;
    setTick(kFrameMs);
    if (!draw)
        return;
    audio::DWORD level = 0;
    if (active) {
        level = audio::ChannelGetLevelSpan(channel, audio::DWORD(qBound(1, sinceLast, 1000)));
        if (level == audio::DWORD(-1))
            level = 0;
    }
    const int knob = m_p.channelKnob->value();
    LevelMeter::setBarHeights(*m_p.left,
            LevelMeter::heightFor(level & 0xFFFF, m_p.left->height(), knob), *m_p.right,
            LevelMeter::heightFor(level >> 16, m_p.right->height(), knob));
    m_gaugeOnFrames.frame();
    m_clockOnFrames.frame();
}

void MeterDrive::cancel()
{
    if (m_directMeter)
        m_directMeter->cancel();
}

bool MeterDrive::framesElsewhere(std::uint32_t channel)
{
    if (!m_directMeterTried) {
        m_directMeterTried = true;
        m_directMeter = DirectMeter::create(
                *m_p.window, LevelMeter::troughColour(), LevelMeter::barColour());
    }
    if (!m_directMeter || !scheduleFrames(channel))
        return false;
    keepShownHeights();
    setTick(kTickMs);
    m_gaugeOnFrames.frame();
    m_clockOnFrames.frame();
    return true;
}

bool MeterDrive::scheduleFrames(std::uint32_t channel)
{
    LevelMeter *left = m_p.left, *right = m_p.right;
    for (LevelMeter *bar : { left, right }) {
        if (!canPaintInPlace(*bar, bar->rect()))
            return false;
    }
    const int knob = m_p.channelKnob->value();
    const int leftHeight = left->height(), rightHeight = right->height();
    // Frames up to two beyond the next tick: a late tick leaves no gap.
    return m_directMeter->schedule({ left->geometry(), right->geometry() }, kFrameMs,
            kTickMs + 2 * kFrameMs, [&](int spanMs, int inMs) {
                audio::DWORD level = audio::ChannelGetLevelAhead(
                        channel, audio::DWORD(spanMs), audio::DWORD(qMin(inMs, 1000)));
                if (level == audio::DWORD(-1))
                    level = 0;
                return std::pair { LevelMeter::heightFor(level & 0xFFFF, leftHeight, knob),
                    LevelMeter::heightFor(level >> 16, rightHeight, knob) };
            });
}

void MeterDrive::keepShownHeights()
{
    // For the bars' next repaint by Qt (an expose, the skin) and the GUI's next frame.
    const auto [l, r] = m_directMeter->shownHeights();
    m_p.left->setDrawnHeight(l);
    m_p.right->setDrawnHeight(r);
}

void MeterDrive::setTick(int ms)
{
    if (ms != kTickMs && m_directMeter) {
        // The bars are the GUI's again, from what is on screen.
        m_directMeter->cancel();
        keepShownHeights();
    }
    if (m_p.meter->interval() == ms)
        return;
    const bool active = m_p.meter->isActive();
    m_p.meter->setInterval(ms);
    if (active)
        m_p.meter->start();
    m_gaugeOnFrames.setFrameMs(ms);
    m_clockOnFrames.setFrameMs(ms);
}
