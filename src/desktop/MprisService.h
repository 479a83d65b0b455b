#pragma once

#include "ArtistTitle.h" // splitStreamTitle, header only

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

class MprisRootAdaptor;
class MprisPlayerAdaptor;

// The player as the desktop's media controls see it (MPRIS 2): the object
// /org/mpris/MediaPlayer2 with the root and the player interface, under the name
// org.mpris.MediaPlayer2.kestrune on the session bus. The service keeps what the
// desktop reads (playback status, the playing track, the volume) and announces each
// change with PropertiesChanged; the desktop's commands go to the hooks. Live radio
// cannot pause: a pause stops. GUI thread; without a bus the service stays silent and
// the setters still keep the state.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr char kBusName[] = "org.mpris.MediaPlayer2.kestrune";
    static constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
    static constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
    static constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

    struct Hooks {
        std::function<void()> play;
        std::function<void()> stop;
        std::function<void()> next;
        std::function<void()> previous;
        std::function<void()> raise;
        std::function<void()> quit;
        std::function<void(double)> setVolume; // 0..1
    };

    // What plays.
    struct Track {
        QString title; // the stream's title; empty while there is none
        QString station; // the station's name
        QString address; // the stream address
        QString pictureFile; // the station picture; empty: none
        bool operator==(const Track &) const = default;
    };

    explicit MprisService(Hooks hooks, QObject *parent = nullptr);
    ~MprisService() override;

    // Exports the object on the bus and takes the name. False when there is no bus or
    // the name belongs to someone else; nothing stays exported then.
    bool start(const QDBusConnection &bus, const QString &busName = QString::fromLatin1(kBusName));
    bool isRunning() const { return m_running; }

    void setPlaying(bool playing);
    void setTrack(const Track &track);
    void setVolume(double volume);

    bool playing() const { return m_playing; }
    QVariantMap metadata() const { return m_metadata; }
    double volume() const { return m_volume; }
    const Hooks &hooks() const { return m_hooks; }

private:
    void announce(const QString &name, const QVariant &value);

    Hooks m_hooks;
    MprisRootAdaptor *m_root;
    MprisPlayerAdaptor *m_player;
    QDBusConnection m_bus;
    QString m_busName;
    bool m_running = false;
    bool m_playing = false;
    double m_volume = 1.0;
    Track m_track;
    quint64 m_trackNumber = 0; // makes each track's id unique for the run
    QVariantMap m_metadata;
};


// The Metadata of a track: mpris:trackid (unique through `number`), xesam:title and
// xesam:artist from the stream title (the station's name while there is no title),
// xesam:album the station's name, mpris:artUrl the picture as a file URL, xesam:url the
// stream address. A track without a station is "no track".
QVariantMap mprisMetadata(const MprisService::Track &track, quint64 number);
