#pragma once

#include "ArtistTitle.h"

#include <QDateTime>
#include <QString>

// What a recording file says about itself, written when its title's file is closed.
struct RecordingInfo {
    QString streamTitle; // as the stream named it: "Artist - Title", or a title alone
    QString station; // the station's name
    QString homepage; // the station's web page; empty when unknown
    QString address; // the stream's address, without user name or password
    QDateTime recorded; // when the title began
};

// The recording date as tags carry it: "yyyy-MM-ddTHH:mm:ss".
QString tagDate(const QDateTime &when);

// The address as a tag may carry it: user name and password taken out.
QString addressForTags(const QString &address);

// The MP3 recording with an ID3v2.4 tag in front (artist TPE1, title TIT2, station TRSN,
// home page WORS, date TDRC, address as comment), written into the file `out` (emptied
// first) and synced; the recording itself stays as it is. It takes the recording's place
// by a rename (RecordingFinisher). False when anything fails; *error says why.
bool writeTaggedMp3(const QString &path, const RecordingInfo &info, const QString &out,
        QString *error = nullptr);
// The same in an MP4 file's tags (©ART, ©nam, ©day, ©cmt, and the station and its home
// page as iTunes freeform items RADIOSTATION and RADIOSTATIONWEBPAGE); saved in place.
bool tagMp4(const QString &path, const RecordingInfo &info, QString *error = nullptr);
// The MP4 file carries the tags tagMp4 writes for `info`.
bool mp4TaggedAs(const QString &path, const RecordingInfo &info);

// Freeform MP4 item names.
inline constexpr char kMp4StationItem[] = "----:com.apple.iTunes:RADIOSTATION";
inline constexpr char kMp4HomepageItem[] = "----:com.apple.iTunes:RADIOSTATIONWEBPAGE";
