#pragma once

#include "StationProbe.h"

#include <QString>

#include <optional>

// The rules that keep the published catalogue healthy, free of clocks and I/O: the
// caller passes the time (seconds since the epoch, UTC), so tests run them over a
// simulated week.
struct HealthRuleSettings {
    qint64 dropAfterSeconds = 3 * 24 * 3600; // failing at least this long ...
    int dropAfterChecks = 4; // ... and in at least this many checks in a row
    bool followMoves = true;
    bool correctBitrates = true;
};

// What the store remembers of a station between checks.
struct StationHealth {
    QString url; // the address these facts belong to
    std::optional<qint64> failingSince; // first failed check of the current failing run
    int failedChecks = 0; // failed checks in a row
    std::optional<qint64> lastGood;
    std::optional<qint64> lastChecked;
    QString lastFailure;
    // What the address played at its last good check.
    QString icyName, codec;
    int bitrate = 0;
    bool dropped = false;
};

// The station as the published list has it.
struct ListedStation {
    int nr = 0;
    QString url;
    QString name;
    int bitrate = 0; // 0: the list has none
};

struct HealthDecision {
    StationHealth next; // what the store keeps from now on
    bool drop = false; // the line empties its row
    std::optional<QString> moveTo; // the list's address becomes this
    std::optional<int> bitrate; // the list's bit rate becomes this
};

// One station after one probe at `now`.
HealthDecision judgeStation(const ListedStation &listed, const StationHealth &before,
        const ProbeResult &probe, qint64 now, const HealthRuleSettings &settings);

// The address as the catalogue's number map keys it (scheme and host in lower case, no
// trailing "/"), so that a redirect to the same address in other letters is no move.
QString addressKey(const QString &url);
// Names compared without case, blanks and punctuation ("Radio  Eins" = "radio eins!").
bool sameName(const QString &a, const QString &b);
// Rates differ when they are more than 5 % and 2 kbit/s apart (estimates wobble).
bool bitrateDiffers(int listed, int measured);
