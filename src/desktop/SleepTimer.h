#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <array>

// Ends playback after a chosen number of minutes: over the last stretch the sound
// fades out (volumeFactor from 1 down towards 0), then `expired` asks for the stop and
// volumeFactor(1) gives the knobs their volume back for the next station. Stopping the
// timer during the fade also restores the volume. The timing is injectable, so tests
// run minutes as fractions of a second. GUI thread.
class SleepTimer : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int minuteMs = 60000;
        int fadeMs = 30000; // the fade-out before the end
        int stepMs = 250; // volume steps during the fade
    };
    // The lengths the user can choose from.
    static constexpr std::array<int, 5> kChoices = { 15, 30, 45, 60, 90 };

    explicit SleepTimer(QObject *parent = nullptr);

    void setTiming(const Timing &timing) { m_timing = timing; }
    // Starts (or restarts) the timer; 0 or less switches it off.
    void start(int minutes);
    void stop();

    bool isActive() const { return m_minutes > 0; }
    // The length chosen; 0 while off.
    int minutes() const { return m_minutes; }
    // Whole minutes left, rounded up; 0 while off.
    int remainingMinutes() const;
    bool fading() const { return m_fading; }

    // "noch 12 Minuten" (one: "noch 1 Minute").
    static QString remainingPhrase(int minutes);
    // "Schlaf-Timer: noch 12 Minuten".
    static QString remainingText(int minutes);

signals:
    // Multiplies the stream's volume: falls towards 0 during the fade; 1 afterwards.
    void volumeFactor(double factor);
    // The time is up: playback is to stop now.
    void expired();
    // Started, stopped or expired.
    void changed();

private:
    void tick();
    void finish(bool timeUp);

    Timing m_timing;
    int m_minutes = 0;
    bool m_fading = false;
    QDeadlineTimer m_deadline;
    QTimer m_timer; // first to the start of the fade, then the fade's steps
};
