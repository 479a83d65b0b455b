#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// A recording planned ahead: a station, a start, a length, and whether it comes again
// daily or on chosen weekdays. Times are local wall-clock times.
struct PlannedRecording {
    enum class Repeat { Once = 0, Daily = 1, Weekly = 2 };

    qint64 id = 0; // the store's row; 0 before it is stored
    qint16 stationNr = 0;
    QString stationName;
    QDateTime start; // the first time it runs
    int minutes = 60; // 1 .. kMaxMinutes
    Repeat repeat = Repeat::Once;
    // Weekly: bit (d - 1) for each weekday d (1 Monday .. 7 Sunday); none: the start's day.
    quint8 weekdays = 0;
    bool byTitle = true; // one file per title, or one file for the whole time
    QDateTime lastRun; // the start of the last time it was started or refused: never twice

    static constexpr int kMaxMinutes = 24 * 60;
    // Whether the fields make sense (a station, a valid start, a length in range).
    bool isValid() const;
    // Whether it runs at some time on that day (the time of day being the start's).
    bool runsOn(const QDate &day) const;
    // The start of the run whose time holds `now` (start <= now < start + minutes).
    std::optional<QDateTime> runAt(const QDateTime &now) const;
    // The first start at or after `from`; none when a single run lies before it.
    std::optional<QDateTime> nextStart(const QDateTime &from) const;
};

// Decides, on the clock it is given, which planned recordings start, stop, or are
// refused because two run already. Knows nothing of streams or files: whoever runs the
// recordings follows its events and stores lastRun. GUI thread (or any one thread).
class RecordingScheduler {
public:
    static constexpr int kMaxStreams = 2;
    // A run that starts later than this after its time started late (the program was
    // closed, or busy): the user is told.
    static constexpr qint64 kLateAfterSeconds = 60;

    struct Event {
        enum class Kind { Start, Stop, Refused };
        Kind kind;
        qint64 id;
        QDateTime runStart; // the start of the run this is about
        QDateTime until; // Start: when it ends
        bool late = false; // Start: later than its time, for the remaining time only
    };

    // What is due at `now`: stops first, then starts in the order of their times.
    QList<Event> tick(const QList<PlannedRecording> &plans, const QDateTime &now);
    QList<qint64> running() const;

    // Whether the plan fits beside the others: at no time within `days` from `from`
    // would more than kMaxStreams run at once. `clash` gets the first time that would.
    static bool fits(const QList<PlannedRecording> &others, const PlannedRecording &plan,
            const QDateTime &from, int days = 28, QDateTime *clash = nullptr);

private:
    struct Running {
        qint64 id;
        QDateTime runStart;
        QDateTime until;
    };
    QList<Running> m_running;
    QList<std::pair<qint64, QDateTime>> m_handled; // runs started or refused in this session
};
