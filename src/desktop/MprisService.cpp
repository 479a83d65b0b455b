/*
 * Keeps the state the desktop reads and publishes it on the session bus. Each setter stores a
 * change and rebuilds what depends on it, but PropertiesChanged goes out only after start() has
 * exported the object and taken the name. The two adaptors are children of the service; they read
 * the state back through its getters and pass commands on to the hooks.
 */
#include "MprisService.h"

#include "MprisPlayerAdaptor.h"
#include "MprisRootAdaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>
#include <QUrl>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcMpris, "kestrune.mpris", QtWarningMsg)

QVariantMap mprisMetadata(const MprisService::Track &track, quint64 number)
{
    // Only a track with neither station nor address gets the NoTrack id. The constructor builds
    // exactly that from an empty track.
    if (track.station.isEmpty() && track.address.isEmpty())
        return { { u"mpris:trackid"_s,
                QVariant::fromValue(
                        QDBusObjectPath(u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s)) } };
    QVariantMap m;
    m.insert(u"mpris:trackid"_s,
            QVariant::fromValue(
                    QDBusObjectPath(u"/org/kestrune/Kestrune/Track/"_s + QString::number(number))));
    const ArtistTitle split = splitStreamTitle(track.title);
    // When the split yields no title, the station's name stands in.
    m.insert(u"xesam:title"_s, split.title.isEmpty() ? track.station : split.title);
    // xesam:artist is a list of strings, hence the one-element list.
    if (!split.artist.isEmpty())
        m.insert(u"xesam:artist"_s, QStringList { split.artist });
    if (!track.station.isEmpty())
        m.insert(u"xesam:album"_s, track.station);
    if (!track.pictureFile.isEmpty())
        m.insert(u"mpris:artUrl"_s, QUrl::fromLocalFile(track.pictureFile).toString());
    if (!track.address.isEmpty())
        m.insert(u"xesam:url"_s, track.address);
    return m;
}

MprisService::MprisService(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_root(new MprisRootAdaptor(this))
    , m_player(new MprisPlayerAdaptor(this))
    , m_bus(QString())
    , m_metadata(mprisMetadata({}, 0))
{
}

MprisService::~MprisService()
{
    if (!m_running)
        return;
    m_bus.unregisterService(m_busName);
    m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool MprisService::start(const QDBusConnection &bus, const QString &busName)
{
    if (m_running)
        return true;
    if (!bus.isConnected()) {
        qCInfo(lcMpris) << "no session bus: no media controls";
        return false;
    }
    m_bus = bus;
    // The object is exported before the name is taken, so the path answers as soon as the name
    // appears. If the name is taken, the export is undone.
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this)) {
        qCWarning(lcMpris) << "cannot export the media controls:" << m_bus.lastError().message();
        return false;
    }
    if (!m_bus.registerService(busName)) {
        // Only one player of ours at a time; a name held elsewhere stays there.
        qCWarning(lcMpris) << "the name" << busName << "is taken:" << m_bus.lastError().message();
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    m_busName = busName;
    m_running = true;
    return true;
}

void MprisService::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    announce(u"PlaybackStatus"_s, m_player->playbackStatus());
}

void MprisService::setTrack(const Track &track)
{
    if (track == m_track)
        return;
    m_track = track;
    // The counter goes up before use, so the first track gets .../Track/1, and a track that comes
    // back later gets a new id.
    m_metadata = mprisMetadata(m_track, ++m_trackNumber);
    announce(u"Metadata"_s, m_metadata);
}

void MprisService::setVolume(double volume)
{
    volume = qBound(0.0, volume, 1.0);
    // Shifting both values by 1.0 keeps qFuzzyCompare usable at zero, where it would otherwise
    // accept only exact equality.
    if (qFuzzyCompare(volume + 1.0, m_volume + 1.0))
        return;
    m_volume = volume;
    announce(u"Volume"_s, m_volume);
}

void MprisService::announce(const QString &name, const QVariant &value)
{
    if (!m_running)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
            u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    // The arguments are the interface name, the changed properties and an empty list of
    // invalidated ones.
    signal << QString::fromLatin1(kPlayerInterface) << QVariantMap { { name, value } }
           << QStringList();
    m_bus.send(signal);
}
