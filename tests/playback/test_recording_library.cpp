// Recordings as a music library sees them: tags, .m4a files, the whole title, short and
// repeated titles. The stream is simulated: its bytes are handed to the recorder in
// blocks as the engine would, on a clock that advances with the bytes at the stream's
// rate, so twenty seconds of a title take no twenty seconds here.

#include "FrameHeader.h"
#include "Recorder.h"
#include "RecordingOptions.h"
#include "RecordingTags.h"
#include "UserSettings.h"
#include "audio/TestMedia.h"
#include "playback/MediaProbe.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/urllinkframe.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray media(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame.
QByteArray syntheticFrames(int count)
{
    QByteArray frame("\xFF\xFB\x90\x64", 4);
    frame += QByteArray(417 - 4, char(0x55));
    return frame.repeated(count);
}

QString q(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

// Where the first frame of the bytes begins, as a recording file starts there.
qsizetype firstFrame(const QByteArray &bytes, RecordFormat format)
{
    return qsizetype(findFrameStart(reinterpret_cast<const unsigned char *>(bytes.constData()),
            std::size_t(bytes.size()), &format));
}

class RecordingLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        rec.setFolder(dir.path() + u'/');
        rec.setClock([this] { return clockMs; });
    }

    void start(const char *type, const Recorder::StationInfo &info = {})
    {
        ++stream;
        rec.streamStarting(stream, info);
        rec.onHeaderLine(QByteArray("Content-Type: ") + type, stream);
    }
    void title(const QString &text,
            const QDateTime &when = QDateTime(QDate(2026, 12, 4), QTime(21, 40, 20)))
    {
        rec.newTitle(text, when, stream);
    }
    // The bytes in blocks of `block`, the clock advancing at `bytesPerSecond`.
    void feed(const QByteArray &bytes, qsizetype block = 4096)
    {
        for (qsizetype at = 0; at < bytes.size(); at += block) {
            const qsizetype n = qMin(block, bytes.size() - at);
            rec.onData(bytes.constData() + at, n, stream);
            msRemainder += n * 1000;
            clockMs += msRemainder / bytesPerSecond;
            msRemainder %= bytesPerSecond;
        }
    }
    QStringList files()
    {
        rec.waitForFinishedFiles();
        return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QByteArray content(const QString &name)
    {
        rec.waitForFinishedFiles();
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Without the ID3v2 tag in front.
    QByteArray audio(const QString &name)
    {
        QByteArray b = content(name);
        if (b.startsWith("ID3") && b.size() >= 10) {
            const auto at = [&b](int i) { return qint64(quint8(b.at(i)) & 0x7F); };
            b.remove(0, 10 + ((at(6) << 21) | (at(7) << 14) | (at(8) << 7) | at(9)));
        }
        return b;
    }

    QTemporaryDir dir;
    Recorder rec;
    qint64 clockMs = 1000;
    qint64 msRemainder = 0; // ms * bytesPerSecond not yet on the clock
    qint64 bytesPerSecond = 16000; // 128 kbit/s
    quint64 stream = 0;
    const Recorder::StationInfo station { u"Testradio Süd"_s, u"https://radio.example/"_s,
        u"http://hörer:geheim@127.0.0.1:8000/live.mp3"_s };
};

TEST_F(RecordingLibraryTest, RecordPressedTwentySecondsIntoATitleKeepsItsBeginningAndTags)
{
    const QByteArray mp3 = media(test::toneMp3(440, 60));
    // Title changes inside frames, as the metadata interval falls.
    const QByteArray first = mp3.left(100'003);
    const QByteArray song = mp3.mid(first.size(), 600'001); // 37.5 s
    const QByteArray next = mp3.mid(first.size() + song.size());
    start("audio/mpeg", station);
    title(u"Vorher - Etwas"_s);
    feed(first);
    title(u"Die Ärzte - Schrei nach Liebe - Live"_s);
    feed(song.left(20 * bytesPerSecond));
    rec.setActive(true); // "Aufnahme", twenty seconds into the title
    feed(song.mid(20 * bytesPerSecond));
    title(u"Danach"_s);
    feed(next.left(50'000));

    const QString name = u"Kestrune#041226214020#Die Ärzte - Schrei nach Liebe - Live.mp3"_s;
    ASSERT_TRUE(files().contains(name)) << files().join(u',').toStdString();
    const qsizetype from = firstFrame(song, RecordFormat::Mp3);
    ASSERT_GE(from, 0);
    EXPECT_LT(from, 2000) << "the first frame lies at the title's start";
    const QByteArray got = audio(name);
    EXPECT_TRUE(got == song.mid(from)) << got.size() << " bytes instead of " << song.size() - from;

    // TagLib reads the ID3v2.4 tag.
    const QByteArray local = QFile::encodeName(path(name));
    TagLib::MPEG::File file(local.constData());
    ASSERT_TRUE(file.isValid());
    ASSERT_TRUE(file.hasID3v2Tag());
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
    EXPECT_EQ(tag->header()->majorVersion(), 4u);
    EXPECT_EQ(q(tag->artist()), u"Die Ärzte"_s) << "split at the first \" - \"";
    EXPECT_EQ(q(tag->title()), u"Schrei nach Liebe - Live"_s);
    const auto frame = [tag](const char *id) {
        const auto &list = tag->frameListMap()[id];
        return list.isEmpty() ? QString() : q(list.front()->toString());
    };
    EXPECT_EQ(frame("TRSN"), u"Testradio Süd"_s);
    EXPECT_EQ(frame("WORS"), u"https://radio.example/"_s);
    EXPECT_EQ(frame("TDRC"), u"2026-12-04T21:40:20"_s);
    EXPECT_EQ(q(tag->comment()), u"http://127.0.0.1:8000/live.mp3"_s)
            << "the address without user name and password";

    // ffprobe reads the same.
    const QJsonObject probed = test::probeTags(path(name));
    EXPECT_EQ(probed[u"artist"_s].toString(), u"Die Ärzte"_s);
    EXPECT_EQ(probed[u"title"_s].toString(), u"Schrei nach Liebe - Live"_s);
    EXPECT_EQ(probed[u"trsn"_s].toString(), u"Testradio Süd"_s);
    EXPECT_TRUE(probed[u"date"_s].toString().startsWith(u"2026-12-04"_s))
            << probed[u"date"_s].toString().toStdString();
    EXPECT_EQ(test::decodeErrors(path(name)), QString());

    // A title alone is the title; nothing was recorded before "Aufnahme".
    EXPECT_EQ(files().size(), 2) << files().join(u',').toStdString();
}

TEST_F(RecordingLibraryTest, AacBecomesAnM4aFileThatDecodesToTheEnd)
{
    const QByteArray aac = media(test::toneAac(660, 30));
    const QByteArray first = aac.left(40'001);
    const QByteArray song = aac.mid(first.size(), 300'007);
    // Without a list name the server's own name stands for the station.
    start("audio/aacp", { QString(), QString(), u"http://127.0.0.1:8000/aac"_s });
    rec.onHeaderLine("icy-name: Server Name", stream);
    rec.onHeaderLine("icy-url: http://server.example/", stream);
    title(u"Erste"_s);
    feed(first);
    rec.setActive(true);
    title(u"Künstlerin - Lied"_s);
    feed(song);
    QStringList names = files();
    ASSERT_EQ(names.size(), 1) << names.join(u',').toStdString();
    EXPECT_TRUE(names.contains(u"Kestrune#041226214020#Künstlerin - Lied.aac"_s))
            << "ADTS while it is being written";
    title(u"Danach"_s);
    feed(aac.mid(first.size() + song.size(), 20'000));

    names = files();
    const QString m4a = u"Kestrune#041226214020#Künstlerin - Lied.m4a"_s;
    ASSERT_TRUE(names.contains(m4a)) << names.join(u',').toStdString();
    EXPECT_FALSE(names.contains(u"Kestrune#041226214020#Künstlerin - Lied.aac"_s))
            << "the ADTS file goes once the .m4a file is complete";
    EXPECT_EQ(test::decodeErrors(path(m4a)), QString()) << "decodes from start to end";
    EXPECT_TRUE(QFileInfo(path(m4a)).permissions().testFlag(QFileDevice::ReadOther))
            << "readable as the ADTS file was, not private as a temporary file";

    const QByteArray local = QFile::encodeName(path(m4a));
    TagLib::MP4::File file(local.constData());
    ASSERT_TRUE(file.isValid());
    TagLib::MP4::Tag *tag = file.tag();
    EXPECT_EQ(q(tag->artist()), u"Künstlerin"_s);
    EXPECT_EQ(q(tag->title()), u"Lied"_s);
    EXPECT_EQ(q(tag->item("\251day").toStringList().toString()), u"2026-12-04T21:40:20"_s);
    EXPECT_EQ(q(tag->item(kMp4StationItem).toStringList().toString()), u"Server Name"_s);
    EXPECT_EQ(
            q(tag->item(kMp4HomepageItem).toStringList().toString()), u"http://server.example/"_s);
    EXPECT_EQ(q(tag->comment()), u"http://127.0.0.1:8000/aac"_s);

    const QJsonObject probed = test::probeTags(path(m4a));
    EXPECT_EQ(probed[u"artist"_s].toString(), u"Künstlerin"_s);
    EXPECT_EQ(probed[u"title"_s].toString(), u"Lied"_s);
    EXPECT_EQ(probed[u"radiostation"_s].toString(), u"Server Name"_s);
    EXPECT_TRUE(probed[u"date"_s].toString().startsWith(u"2026-12-04"_s))
            << probed[u"date"_s].toString().toStdString();

    // The whole title is in it: as many frames as the ADTS stream had from its first one.
    const QByteArray adts = song.mid(firstFrame(song, RecordFormat::Aac));
    int frames = 0;
    for (qsizetype at = 0; at + 7 <= adts.size();) {
        const int length =
                frameLength(reinterpret_cast<const unsigned char *>(adts.constData() + at), 7,
                        RecordFormat::Aac);
        if (length <= 0 || at + length > adts.size())
            break;
        ++frames;
        at += length;
    }
    EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(), frames * 1024 * 1000.0 / 44100, 1.0)
            << frames << " frames";
}

TEST_F(RecordingLibraryTest, TheTitleKeptInMemoryIsBounded)
{
    struct Case {
        const char *what;
        qint64 bytesPerSecond;
        qint64 streamBytes;
        qint64 expectAtMost;
    };
    // 4170-byte blocks of whole frames: what is cut goes in whole blocks.
    const qint64 block = 4170;
    const QList<Case> cases = {
        { "32 MiB before 20 minutes", 1'000'000, 40LL << 20, TitleBuffer::kMaxBytes },
        { "20 minutes before 32 MiB", 16'000, 25LL * 60 * 16'000, 20LL * 60 * 16'000 + block },
    };
    for (const Case &c : cases) {
        bytesPerSecond = c.bytesPerSecond;
        msRemainder = 0;
        start("audio/mpeg");
        title(QString::fromLatin1(c.what));
        const QByteArray bytes = syntheticFrames(int(c.streamBytes / 417));
        feed(bytes, block);
        rec.setActive(true);
        feed(syntheticFrames(10), block);
        rec.setActive(false);
        const QString name = u"Kestrune#041226214020#"_s + QString::fromLatin1(c.what) + u".mp3"_s;
        const QByteArray got = audio(name);
        const QByteArray whole = bytes + syntheticFrames(10);
        EXPECT_LE(got.size(), c.expectAtMost) << c.what;
        EXPECT_GT(got.size(), c.expectAtMost - 2 * block) << c.what;
        EXPECT_TRUE(whole.endsWith(got)) << c.what << ": the newest part of the title";
        EXPECT_EQ(got.size() % 417, 0) << c.what;
    }
}

TEST_F(RecordingLibraryTest, ShortTitlesGoWhenTheNextTitleBegins)
{
    rec.setDropShortTitles(true);
    rec.setActive(true);
    start("audio/mpeg");
    const QByteArray second = syntheticFrames(16000 / 417 + 1); // a little over a second
    const auto play = [&](const QString &text, int seconds, int minute) {
        title(text, QDateTime(QDate(2026, 1, 2), QTime(3, minute, 0)));
        for (int s = 0; s < seconds; ++s)
            feed(second);
    };
    play(u"Jingle"_s, 30, 1);
    play(u"Lied"_s, 90, 2);
    play(u"Werbung"_s, 20, 3);
    rec.setActive(false); // off and on within a short title: both files go
    feed(second);
    rec.setActive(true);
    feed(second);
    play(u"Nachrichten"_s, 59, 4);
    play(u"Angespielt"_s, 10, 5);
    start("audio/mpeg"); // another station: the title did not end, its file stays
    EXPECT_EQ(files(),
            QStringList({ u"Kestrune#020126030200#Lied.mp3"_s,
                    u"Kestrune#020126030500#Angespielt.mp3"_s }));

    rec.setDropShortTitles(false);
    play(u"Kurz"_s, 5, 6);
    play(u"Weiter"_s, 1, 7);
    EXPECT_TRUE(files().contains(u"Kestrune#020126030600#Kurz.mp3"_s)) << "kept when switched off";
}

TEST_F(RecordingLibraryTest, TitlesRecordedAlreadyAreSkipped)
{
    rec.setSkipRecordedTitles(true);
    rec.setActive(true);
    start("audio/mpeg");
    const QByteArray frames = syntheticFrames(20);
    title(u"Künstler - Lied"_s, QDateTime(QDate(2026, 1, 2), QTime(3, 1, 0)));
    feed(frames);
    rec.setActive(false); // off and on within the title: its own file does not count
    rec.setActive(true);
    feed(frames);
    struct Case {
        QString title;
        bool recorded;
    };
    const QList<Case> cases = {
        { u"künstler  -  LIED"_s, false }, // the same, written otherwise
        { u"Künstler - Lied (Remix)"_s, true }, { u"Anderer - Lied"_s, true },
        { u"Lied"_s, true }, // without the artist it is another
        { u"Anderer - Lied"_s, false }, // recorded a moment ago
        { u"Künstler: - Lied"_s, false }, // as its file name has it
    };
    int minute = 2;
    for (const Case &c : cases) {
        const QStringList before = files();
        title(c.title, QDateTime(QDate(2026, 1, 2), QTime(3, minute++, 0)));
        feed(frames);
        EXPECT_EQ(files().size(), before.size() + (c.recorded ? 1 : 0)) << c.title.toStdString();
    }
    EXPECT_TRUE(files().contains(u"Kestrune#020126030100#Künstler - Lied (2).mp3"_s));

    // The same for an AAC title whose first file has become an .m4a file meanwhile.
    const QByteArray aac = media(test::toneAac(660, 30)).left(60'000);
    start("audio/aacp");
    title(u"Sängerin - Stück"_s, QDateTime(QDate(2026, 1, 2), QTime(3, 20, 0)));
    feed(aac.left(30'000));
    rec.setActive(false);
    ASSERT_TRUE(files().contains(u"Kestrune#020126032000#Sängerin - Stück.m4a"_s));
    rec.setActive(true);
    feed(aac.mid(30'000));
    EXPECT_TRUE(files().contains(u"Kestrune#020126032000#Sängerin - Stück (2).aac"_s))
            << files().join(u',').toStdString();

    rec.setSkipRecordedTitles(false);
    title(u"Anderer - Lied"_s, QDateTime(QDate(2026, 1, 2), QTime(3, 30, 0)));
    feed(frames);
    EXPECT_TRUE(files().contains(u"Kestrune#020126033000#Anderer - Lied.aac"_s));
}

TEST_F(RecordingLibraryTest, ALongTitleIsTaggedInFull)
{
    // The file's name is cut to 255 bytes; the tag holds the whole title.
    const QString longTitle = u"Künstler - "_s + u"Sehr langer Titel "_s.repeated(20);
    rec.setActive(true);
    start("audio/mpeg");
    title(longTitle);
    feed(syntheticFrames(10));
    rec.setActive(false);
    const QStringList names = files();
    ASSERT_EQ(names.size(), 1) << names.join(u',').toStdString();
    EXPECT_EQ(audio(names[0]), syntheticFrames(10));
    const QByteArray local = QFile::encodeName(path(names[0]));
    TagLib::MPEG::File file(local.constData());
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_EQ(q(file.ID3v2Tag()->title()), longTitle.mid(11).trimmed());
    EXPECT_TRUE(QFileInfo(path(names[0])).permissions().testFlag(QFileDevice::ReadOther));
}

TEST_F(RecordingLibraryTest, WhatAnEndedFinishingLeftGoesAtStart)
{
    for (const QString &name : { u".Kestrune-a1B2c3.part"_s, u".Kestrune-notes.txt"_s,
                 u"Kestrune#020126030000#Lied.mp3"_s }) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    rec.setFolder(dir.path() + u'/');
    rec.waitForFinishedFiles();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            QStringList({ u".Kestrune-notes.txt"_s, u"Kestrune#020126030000#Lied.mp3"_s }));
}

TEST_F(RecordingLibraryTest, TitlesNeverLeaveTheFolder)
{
    rec.setActive(true);
    start("audio/mpeg");
    const QList<QString> titles = { u"../../../tmp/x"_s, u"/etc/passwd"_s, u".."_s,
        u"..\\..\\x"_s };
    int second = 0;
    for (const QString &t : titles) {
        title(t, QDateTime(QDate(2026, 1, 2), QTime(3, 0, second++)));
        feed(syntheticFrames(5));
    }
    rec.setActive(false);
    const QStringList names = files();
    EXPECT_EQ(names.size(), titles.size()) << names.join(u',').toStdString();
    for (const QString &n : names)
        EXPECT_TRUE(n.startsWith(u"Kestrune#"_s)) << n.toStdString();
    QDir parent(dir.path());
    parent.cdUp();
    EXPECT_FALSE(QFileInfo::exists(parent.filePath(u"tmp/x.mp3"_s)));
}

TEST(RecordingOptions, TheMenuEntriesReachTheRecorderAndAreKept)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"kestrune.conf"_s);
    Recorder rec;
    {
        QSettings store(ini, QSettings::IniFormat);
        UserSettings settings(store);
        RecordingOptions options(settings, rec);
        EXPECT_FALSE(options.dropShortTitlesAction()->isChecked()) << "off at first";
        EXPECT_FALSE(options.skipRecordedTitlesAction()->isChecked());
        EXPECT_EQ(options.dropShortTitlesAction()->text(),
                u"Titel unter 60 Sekunden nicht behalten"_s);
        EXPECT_EQ(options.skipRecordedTitlesAction()->text(),
                u"Bereits aufgenommene Titel überspringen"_s);
        options.dropShortTitlesAction()->trigger();
        EXPECT_TRUE(rec.dropShortTitles());
        EXPECT_FALSE(rec.skipRecordedTitles());
        options.skipRecordedTitlesAction()->trigger();
        options.dropShortTitlesAction()->trigger();
        EXPECT_FALSE(rec.dropShortTitles());
        EXPECT_TRUE(rec.skipRecordedTitles());
    }
    Recorder again;
    QSettings store(ini, QSettings::IniFormat);
    UserSettings settings(store);
    RecordingOptions options(settings, again);
    EXPECT_FALSE(options.dropShortTitlesAction()->isChecked());
    EXPECT_TRUE(options.skipRecordedTitlesAction()->isChecked()) << "kept over a restart";
    EXPECT_TRUE(again.skipRecordedTitles());
}

} // namespace
