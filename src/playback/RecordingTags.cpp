/*
 * Writes and checks the tags of finished recordings. For MP3 an ID3v2.4 tag is built in memory and
 * written, followed by the recording's bytes, into a second file that is then flushed and synced.
 * For MP4, TagLib edits the file's own tags in place, and mp4TaggedAs reads them back to compare
 * with what tagMp4 would write for the same info. Both split the stream title with
 * splitStreamTitle, keep a home page only when it is http or https, and hand all text to TagLib as
 * UTF-8.
 */
#include "RecordingTags.h"

#include <QFile>
#include <QUrl>
#include <unistd.h>

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

using namespace Qt::StringLiterals;

namespace {
// The text goes over as UTF-8 bytes with the encoding named, so characters beyond Latin-1 keep
// their form in the tag.
TagLib::String tl(const QString &text)
{
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

// The error pointer is optional: a null one just drops the text.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Only a web address is worth a link; anything else the server claims is left out.
QString webHomepage(const QString &homepage)
{
    // Any other scheme, or text QUrl cannot parse, gives an empty string, and the callers then
    // write no home page at all.
    const QUrl url(homepage.trimmed());
    return url.isValid() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s)
            ? url.toString()
            : QString();
}
} // namespace

QString tagDate(const QDateTime &when)
{
    // Seconds are kept, milliseconds and time zone are left out; ID3's TDRC and MP4's ©day both
    // take this form.
    return when.toString(u"yyyy-MM-ddTHH:mm:ss"_s);
}

QString addressForTags(const QString &address)
{
    const QUrl url(address.trimmed());
    if (!url.isValid())
        return QString();
    // An address QUrl cannot parse gives an empty string rather than the raw text with its user
    // part.
    return url.adjusted(QUrl::RemoveUserInfo).toString();
}

bool writeTaggedMp3(
        const QString &path, const RecordingInfo &info, const QString &outName, QString *error)
{
    // The title is always set, even when empty; the artist only when the split found one.
    const ArtistTitle at = splitStreamTitle(info.streamTitle);
    TagLib::ID3v2::Tag tag;
    tag.setTitle(tl(at.title));
    if (!at.artist.isEmpty())
        tag.setArtist(tl(at.artist));
    if (!info.station.isEmpty()) {
        // After addFrame the tag owns each frame, so none of them is deleted here.
        auto *trsn = new TagLib::ID3v2::TextIdentificationFrame("TRSN", TagLib::String::UTF8);
        trsn->setText(tl(info.station));
        tag.addFrame(trsn);
    }
    if (const QString home = webHomepage(info.homepage); !home.isEmpty()) {
        auto *wors = new TagLib::ID3v2::UrlLinkFrame("WORS");
        wors->setUrl(tl(home));
        tag.addFrame(wors);
    }
    if (info.recorded.isValid()) {
        auto *tdrc = new TagLib::ID3v2::TextIdentificationFrame("TDRC", TagLib::String::UTF8);
        tdrc->setText(tl(tagDate(info.recorded)));
        tag.addFrame(tdrc);
    }
    if (!info.address.isEmpty()) {
        auto *comm = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        // ID3 comment frames need a three-letter ISO 639-2 language code.
        comm->setLanguage("deu");
        comm->setText(tl(info.address));
        tag.addFrame(comm);
    }
    // The tag is rendered once, before either file is opened; UTF-8 text frames are defined only
    // in ID3v2.4.
    const TagLib::ByteVector rendered = tag.render(TagLib::ID3v2::v4);

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error, in.errorString());
        return false;
    }
    QFile out(outName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        setError(error, out.errorString());
        return false;
    }
    // The tag goes first, then the recording is copied in 1 MiB chunks; an empty read before the
    // end counts as a failure.
    bool ok = out.write(rendered.data(), qint64(rendered.size())) == qint64(rendered.size());
    QByteArray chunk;
    while (ok && !in.atEnd()) {
        chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // Synced: it takes the recording's place, also if the power fails just after.
    ok = ok && out.flush() && ::fsync(out.handle()) == 0;
    if (!ok)
        setError(error, out.errorString());
    return ok;
}

bool tagMp4(const QString &path, const RecordingInfo &info, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // False: audio properties are not read, because only the tags are needed.
    TagLib::MP4::File file(name.constData(), false);
    if (!file.isValid() || !file.tag()) {
        setError(error, u"keine MP4-Datei"_s);
        return false;
    }
    TagLib::MP4::Tag *tag = file.tag();
    const ArtistTitle at = splitStreamTitle(info.streamTitle);
    tag->setTitle(tl(at.title));
    if (!at.artist.isEmpty())
        tag->setArtist(tl(at.artist));
    if (info.recorded.isValid())
        tag->setItem("\251day", TagLib::StringList(tl(tagDate(info.recorded))));
    if (!info.address.isEmpty())
        tag->setComment(tl(info.address));
    if (!info.station.isEmpty())
        tag->setItem(kMp4StationItem, TagLib::StringList(tl(info.station)));
    if (const QString home = webHomepage(info.homepage); !home.isEmpty())
        tag->setItem(kMp4HomepageItem, TagLib::StringList(tl(home)));
    // Saved in place: a failed save may leave the file partly rewritten, and the caller learns
    // only that it failed.
    if (!file.save()) {
        setError(error, u"Tags nicht gespeichert"_s);
        return false;
    }
    return true;
}

bool mp4TaggedAs(const QString &path, const RecordingInfo &info)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::MP4::File file(name.constData(), false);
    if (!file.isValid() || !file.tag())
        return false;
    const TagLib::MP4::Tag *tag = file.tag();
    // An absent key reads as an empty string, so a field that tagMp4 leaves out matches only when
    // the file carries none.
    const auto item = [tag](const char *key) {
        return tag->contains(key) ? tag->item(key).toStringList().toString() : TagLib::String();
    };
    const ArtistTitle at = splitStreamTitle(info.streamTitle);
    const QString home = webHomepage(info.homepage);
    // With no valid recording date, ©day must be absent or empty for the check to pass.
    return tag->title() == tl(at.title) && tag->artist() == tl(at.artist)
            && item("\251day") == tl(info.recorded.isValid() ? tagDate(info.recorded) : QString())
            && tag->comment() == tl(info.address) && item(kMp4StationItem) == tl(info.station)
            && item(kMp4HomepageItem) == tl(home);
}
