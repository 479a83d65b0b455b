#include "HealthRules.h"

#include <QUrl>

#include <cstdlib>

QString addressKey(const QString &url)
{
    QString key = url.trimmed();
    const qsizetype schemeEnd = key.indexOf(u"://");
    if (schemeEnd > 0) {
        qsizetype hostEnd = key.indexOf(u'/', schemeEnd + 3);
        if (hostEnd < 0)
            hostEnd = key.size();
        key = key.left(hostEnd).toLower() + key.mid(hostEnd);
    }
    while (key.endsWith(u'/'))
        key.chop(1);
    return key;
}

bool sameName(const QString &a, const QString &b)
{
    const auto fold = [](const QString &s) {
        QString out;
        for (const QChar c : s) {
            if (c.isLetterOrNumber())
                out += c.toCaseFolded();
        }
        return out;
    };
    const QString fa = fold(a);
    return !fa.isEmpty() && fa == fold(b);
}

bool bitrateDiffers(int listed, int measured)
{
    if (measured <= 0)
        return false;
    if (listed <= 0)
        return true;
    const int diff = std::abs(listed - measured);
    return diff > 2 && diff * 20 > listed;
}

HealthDecision judgeStation(const ListedStation &listed, const StationHealth &before,
        const ProbeResult &probe, qint64 now, const HealthRuleSettings &settings)
{
    HealthDecision d;
    StationHealth &h = d.next;
    h = before;
    if (addressKey(before.url) != addressKey(listed.url)) {
        // Another address (a new catalogue, or moved by hand): its history starts anew.
        h = StationHealth {};
        h.url = listed.url;
    }
    h.lastChecked = now;
    if (!probe.ok) {
        if (!h.failingSince)
            h.failingSince = now;
        ++h.failedChecks;
        h.lastFailure = probe.failure;
        d.drop = now - *h.failingSince >= settings.dropAfterSeconds
                && h.failedChecks >= settings.dropAfterChecks;
        h.dropped = d.drop;
        return d;
    }

    // It plays: whatever failed before is forgiven.
    h.failingSince.reset();
    h.failedChecks = 0;
    h.lastFailure.clear();
    h.lastGood = now;
    const int measured = probe.bitrate();

    const bool movedAway = probe.redirected && probe.permanent
            && addressKey(probe.finalUrl) != addressKey(listed.url);
    if (settings.followMoves && movedAway) {
        // Only to an address that plays the same station: its name agrees with what the
        // old address announced (or the list's name), or codec and rate agree with the
        // old address's last good check.
        const bool nameAgrees = !probe.icyName.isEmpty()
                && (sameName(probe.icyName, before.icyName)
                        || sameName(probe.icyName, listed.name));
        const bool soundAgrees = !before.codec.isEmpty() && probe.codec == before.codec
                && before.bitrate > 0 && !bitrateDiffers(before.bitrate, measured);
        if (nameAgrees || soundAgrees) {
            d.moveTo = probe.finalUrl;
            h.url = probe.finalUrl;
        }
    }
    if (movedAway && !d.moveTo) {
        // The address leads elsewhere for good, to something not known to be this
        // station: what plays there says nothing about the station's rate, and is not
        // remembered as the station's sound.
        return d;
    }
    if (settings.correctBitrates && measured > 0 && measured <= 999
            && bitrateDiffers(listed.bitrate, measured))
        d.bitrate = measured;
    h.icyName = probe.icyName;
    h.codec = probe.codec;
    h.bitrate = measured;
    return d;
}
