#pragma once

#include "HttpFetch.h"

#include <QString>
#include <optional>

// The program update check: on the third tick of its one-minute timer the version
// file is fetched once; the notice is due when it names another version than the
// running one. Only a well-formed version text counts: an error page, junk or no
// answer are silent.
class UpdateCheck {
public:
    UpdateCheck(QString versionUrl, QString runningVersion);

    enum class Tick {
        Wait, // not the third tick yet
        Done, // checked; the timer can stop; nothing to tell
        ShowNotice, // checked; another version is on the server
    };
    // One tick of tmrUpdate (it downloads on the third).
    Tick tmrUpdate_Timer();

    // The version a server text names: its first five characters after trimming, when
    // they read digit.digit.digit.
    static std::optional<QString> serverVersion(const QString &body);

    void setLimits(const HttpFetch::Limits &limits) { m_limits = limits; }

private:
    QString m_url;
    QString m_running;
    qint16 m_ticks = 0;
    HttpFetch::Limits m_limits { 10000, 20000, 64 * 1024 };
};
