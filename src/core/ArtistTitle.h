#pragma once

#include <QString>

// A stream title of the form "Artist - Title" split at its first " - "; any other
// title (also one with an empty side) is the whole title without an artist. Shared by
// the media controls and the recordings' tags, so both name a song alike.
struct ArtistTitle {
    QString artist;
    QString title;
};

inline ArtistTitle splitStreamTitle(const QString &streamTitle)
{
    const QString whole = streamTitle.trimmed();
    const qsizetype at = whole.indexOf(QStringView(u" - "));
    if (at < 0)
        return { QString(), whole };
    const QString artist = whole.left(at).trimmed();
    const QString title = whole.mid(at + 3).trimmed();
    if (artist.isEmpty() || title.isEmpty())
        return { QString(), whole };
    return { artist, title };
}
