/*
 * Tests for recording a radio stream to files: finding MPEG and ADTS frame headers, cutting back
 * to the last whole frame, mapping content types, reading stream titles from metadata, building
 * file names, and how the Recorder acts on titles, on/off switches, stream changes, gaps and write
 * failures. The helpers at the top build frame runs and call findFrameStart. RecorderTest feeds
 * blocks through onData, as a connection would, and then reads back what the recorder's own thread
 * wrote. Every Recorder test must call files() or content() before looking at the folder, because
 * those calls wait for closed files to be finished.
 */
#include "FileSizeLimit.h"
#include "FrameHeader.h"
#include "MetaText.h"
#include "Recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a byte array from integer literals, each cut to one byte, so header bytes such as 0xFF
// can be written without char casts.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// A run of MPEG frames: header bytes followed by filler up to the frame length.
QByteArray mpegFrames(const QByteArray &header, int frameLength, int count)
{
    QByteArray out;
    // Each frame is the header followed by enough 0x55 filler to reach frameLength, so frameLength
    // must be at least the header size. With 417 and a 4-byte header, 3 frames are 1251 bytes.
    for (int i = 0; i < count; ++i)
        out += header + QByteArray(frameLength - header.size(), char(0x55));
    return out;
}

// Builds count identical ADTS frames of 200 bytes each: a 7-byte header, then 193 bytes of 0x21
// filler.
QByteArray adtsFrames(int count)
{
    const int length = 200;
    // The frame length goes into the header as the code shifts it. 200 >> 3 = 25 goes into the
    // fifth byte, and the low three bits, 200 & 7 = 0, go into the top of the sixth byte, which is
    // then ORed with 0x1F.
    QByteArray frame = bytes(
            { 0xFF, 0xF1, 0x50, 0x80, (length >> 3) & 0xFF, ((length & 7) << 5) | 0x1F, 0xFC });
    frame += QByteArray(length - 7, char(0x21));
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes a frame.
const QByteArray kMp3Header = bytes({ 0xFF, 0xFB, 0x90, 0x64 });

// Passes a copy of format that findFrameStart may overwrite (an Unknown stream is sniffed), hands
// that value back through found when found is given, and returns the offset of the header, or -1
// when none is found.
std::ptrdiff_t find(const QByteArray &block, RecordFormat format, RecordFormat *found = nullptr)
{
    RecordFormat f = format;
    const auto at = findFrameStart(reinterpret_cast<const unsigned char *>(block.constData()),
            std::size_t(block.size()), &f);
    if (found)
        *found = f;
    return at;
}

TEST(FrameHeader, FindsTheFirstValidHeader)
{
    const QByteArray mp3 = mpegFrames(kMp3Header, 417, 3);
    struct Case {
        const char *what;
        QByteArray block;
        RecordFormat format;
        std::ptrdiff_t expected;
    };
    // Worked offsets: "after junk" skips 6 bytes, because 0xFF followed by 0x12 does not continue
    // the sync. "false sync" has three sync-like bytes and 10 'x', so the first accepted header is
    // at 3 + 10 = 13. A header whose bytes run past the block end is never taken, and
    // NotRecordable finds nothing even with MP3 frames after "OggS".
    const QList<Case> cases = {
        { "header at the first byte", mp3, RecordFormat::Mp3, 0 },
        { "after junk", QByteArray("junk\xFF\x12", 6) + mp3, RecordFormat::Mp3, 6 },
        { "false sync before the real one", bytes({ 0xFF, 0xFB, 0x90 }) + QByteArray(10, 'x') + mp3,
                RecordFormat::Mp3, 13 },
        { "MPEG-1 Layer III with CRC", mpegFrames(bytes({ 0xFF, 0xFA, 0x90, 0x64 }), 417, 2),
                RecordFormat::Mp3, 0 },
        // MPEG-2 Layer III, 64 kbit/s, 22.05 kHz: 72 * 64000 / 22050 = 208 bytes.
        { "MPEG-2", mpegFrames(bytes({ 0xFF, 0xF3, 0x80, 0x64 }), 208, 2), RecordFormat::Mp3, 0 },
        // MPEG-2.5 Layer III, 8 kbit/s, 8 kHz: 72 bytes.
        { "MPEG-2.5", mpegFrames(bytes({ 0xFF, 0xE3, 0x18, 0x64 }), 72, 2), RecordFormat::Mp3, 0 },
        { "bad bit rate index", mpegFrames(bytes({ 0xFF, 0xFB, 0xF0, 0x64 }), 417, 2),
                RecordFormat::Mp3, -1 },
        { "reserved sample rate", mpegFrames(bytes({ 0xFF, 0xFB, 0x9C, 0x64 }), 417, 2),
                RecordFormat::Mp3, -1 },
        { "header in the last bytes is not taken",
                QByteArray(20, 'x') + bytes({ 0xFF, 0xFB, 0x90 }), RecordFormat::Mp3, -1 },
        { "ADTS", adtsFrames(3), RecordFormat::Aac, 0 },
        { "ADTS after junk", QByteArray(5, 'y') + adtsFrames(2), RecordFormat::Aac, 5 },
        { "Ogg is never cut", QByteArray("OggS") + mp3, RecordFormat::NotRecordable, -1 },
    };
    // The case's description is streamed into the failure message, so a failing row is named.
    for (const Case &c : cases)
        EXPECT_EQ(find(c.block, c.format), c.expected) << c.what;

    // With Unknown, the finder reports which framing it matched: ADTS frames set Aac, and MPEG
    // frames set Mp3.
    RecordFormat found = RecordFormat::Unknown;
    EXPECT_EQ(find(adtsFrames(2), RecordFormat::Unknown, &found), 0);
    EXPECT_EQ(found, RecordFormat::Aac) << "an unknown stream is sniffed";
    EXPECT_EQ(find(mp3, RecordFormat::Unknown, &found), 0);
    EXPECT_EQ(found, RecordFormat::Mp3);
}

TEST(FrameHeader, TheLastWholeFrameEndsWhereARecordingIsCutBack)
{
    const QByteArray mp3 = mpegFrames(kMp3Header, 417, 3);
    const QByteArray aac = adtsFrames(3);
    struct Case {
        const char *what;
        QByteArray bytes;
        RecordFormat format;
        std::size_t expected;
    };
    // wholeFramesEnd returns the byte count up to the end of the last complete frame. A partial
    // frame or a partial header at the tail is dropped. Junk between frames stays inside the
    // count, as 6 * 417 + 50 = 2552 shows, with the trailing 9 bytes cut off. Fewer bytes than one
    // frame, or no bytes at all, give 0.
    const QList<Case> cases = {
        { "whole frames", mp3, RecordFormat::Mp3, 3 * 417 },
        { "cut within a frame", mp3 + mp3.left(300), RecordFormat::Mp3, 3 * 417 },
        { "cut within a header", mp3 + mp3.left(2), RecordFormat::Mp3, 3 * 417 },
        { "junk between frames", mp3 + QByteArray(50, 'j') + mp3 + mp3.left(9), RecordFormat::Mp3,
                6 * 417 + 50 },
        { "ADTS cut within a frame", aac + aac.left(150), RecordFormat::Aac, 3 * 200 },
        { "ADTS cut within a header", aac + aac.left(5), RecordFormat::Aac, 3 * 200 },
        { "no whole frame", mp3.left(416), RecordFormat::Mp3, 0 },
        { "nothing", QByteArray(), RecordFormat::Aac, 0 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(wholeFramesEnd(reinterpret_cast<const unsigned char *>(c.bytes.constData()),
                          std::size_t(c.bytes.size()), c.format),
                c.expected)
                << c.what;
}

TEST(FrameHeader, ContentTypes)
{
    // Leading spaces, case and parameters after ";" are ignored, as these rows show.
    EXPECT_EQ(formatFromContentType(" audio/mpeg"), RecordFormat::Mp3);
    EXPECT_EQ(formatFromContentType("audio/aacp"), RecordFormat::Aac);
    EXPECT_EQ(formatFromContentType("audio/AAC; charset=x"), RecordFormat::Aac);
    // Ogg, FLAC and HLS playlists are NotRecordable, which the Recorder reports rather than
    // records. A type the mapping does not know, such as HTML, stays Unknown and is left to
    // sniffing.
    EXPECT_EQ(formatFromContentType("application/ogg"), RecordFormat::NotRecordable);
    EXPECT_EQ(formatFromContentType("audio/flac"), RecordFormat::NotRecordable);
    EXPECT_EQ(formatFromContentType("application/vnd.apple.mpegurl"), RecordFormat::NotRecordable);
    EXPECT_EQ(formatFromContentType("application/x-mpegURL; charset=UTF-8"),
            RecordFormat::NotRecordable);
    EXPECT_EQ(formatFromContentType("text/html"), RecordFormat::Unknown);
}

TEST(MetaText, TitlesAndEncodings)
{
    // Each pair is a metadata string and the expected title, with nullptr where no title is
    // expected. The expected titles show that a "';" inside the title does not end it while more
    // title text follows, that trailing text after the closing "';" is ignored, and that an
    // unclosed value is taken to the end.
    const std::pair<const char *, const char *> titles[] = {
        { "StreamTitle='Artist - Song';StreamUrl='';", "Artist - Song" },
        { "StreamTitle='';", "" },
        // The field ends at the "';" that closes it, not at the first ";".
        { "StreamTitle='Artist One - First; Song';StreamUrl='';", "Artist One - First; Song" },
        { "StreamTitle='Tom;Jerry';", "Tom;Jerry" },
        { "StreamTitle='Rock';n';Roll';StreamUrl='x';", "Rock';n';Roll" },
        { "StreamTitle='It's; over';  ", "It's; over" },
        { "StreamTitle='No end'", "No end" }, // not closed: the rest without its quote
        { "StreamTitle='No end';", "No end" },
        { "StreamTitle='No quote", "No quote" },
        // Icecast's references for what Latin-1 cannot hold, decoded once.
        { "StreamTitle='Mot\xC3\xB6rhead &#8211; Ace of Spades &#127928;';",
                "Motörhead – Ace of Spades \xF0\x9F\x8E\xB8" },
        { "StreamTitle='&#x263A; &#X263a; &amp; &lt;b&gt; &quot;q&quot; &apos;a&apos;';",
                "☺ ☺ & <b> \"q\" 'a'" },
        { "StreamTitle='&amp;#38; &#0; &#xD800; &#1114112; &#x; &#12a; &nbsp; & ;';",
                "&#38; &#0; &#xD800; &#1114112; &#x; &#12a; &nbsp; & ;" },
        { "streamtitle='x';", nullptr }, // case-sensitive prefix
        { "junk", nullptr },
    };
    // Inputs are read as UTF-8 here, so the multi-byte literals in the table stand for single
    // characters.
    for (const auto &[meta, title] : titles) {
        const auto got = titleFromMeta(QString::fromUtf8(meta));
        // A nullptr row expects an empty optional, not an empty string. The empty title row
        // expects "".
        if (!title)
            EXPECT_FALSE(got.has_value()) << meta;
        else
            EXPECT_EQ(got.value_or(QStringLiteral("<none>")), QString::fromUtf8(title)) << meta;
    }
    // As Icecast 2.4 sends it: Latin-1 bytes, references after the charset step.
    EXPECT_EQ(titleFromMeta(AnsiPtrToString(
                      "StreamTitle='Mot\xF6rhead &#8211; Ace of Spades &#127928;';StreamUrl='';")),
            QStringLiteral("Motörhead – Ace of Spades \U0001F3B8"));
    // UTF-8 from most servers, Latin-1/Windows-1252 from Icecast: both show umlauts.
    EXPECT_EQ(AnsiPtrToString("Die \xC3\x84rzte"), QStringLiteral("Die Ärzte"));
    // Bytes that are not valid UTF-8 are read as Windows-1252. There 0x96 is an en dash and 0x80
    // is the euro sign, while 0xC4 and 0xFC are the Latin-1 umlauts.
    EXPECT_EQ(AnsiPtrToString("Die \xC4rzte \x96 Z\xFC"), QStringLiteral("Die Ärzte – Zü"));
    EXPECT_EQ(AnsiPtrToString("\x80 5"), QStringLiteral("€ 5"));
    // An empty string and a null pointer both give a null QString.
    EXPECT_EQ(AnsiPtrToString(""), QString());
    EXPECT_EQ(AnsiPtrToString(nullptr), QString());
}

TEST(RecordingNames, CleanFileNameAndTheFileName)
{
    // Only the characters in the second row are removed. Spaces and non-ASCII letters stay, so
    // "A/B: C" becomes "AB C".
    EXPECT_EQ(CleanFileName(QStringLiteral("A/B: C")), QStringLiteral("AB C"));
    EXPECT_EQ(CleanFileName(QStringLiteral("\":/\\?*|<>")), QString());
    EXPECT_EQ(CleanFileName(QStringLiteral("Ärzte – Schrei nach Liebe")),
            QStringLiteral("Ärzte – Schrei nach Liebe"));
    const QDateTime when(QDate(2026, 12, 4), QTime(21, 40, 20));
    // The expected name is the folder, a fixed prefix, then the time as day, month, two-digit
    // year, hours, minutes and seconds between '#' marks, then the cleaned title and an extension
    // taken from the format. A title that cleans to nothing leaves the name ending in "#.aac".
    EXPECT_EQ(Recorder::makeFileName(
                      QStringLiteral("/rec/"), when, QStringLiteral("A/B: C"), RecordFormat::Mp3),
            QStringLiteral("/rec/Kestrune#041226214020#AB C.mp3"));
    EXPECT_EQ(Recorder::makeFileName(
                      QStringLiteral("/rec/"), when, QStringLiteral("*?"), RecordFormat::Aac),
            QStringLiteral("/rec/Kestrune#041226214020#.aac"));

    // Long titles are cut so that the name keeps within 255 bytes, never inside a
    // character (umlauts take 2 bytes, the guitar 4 in two UTF-16 units).
    const QString guitar = QString::fromUcs4(U"\U0001F3B8");
    // Each unit is repeated 300 times, giving titles of 300 to 900 UTF-16 units, all far past the
    // limit. The units cover 1-, 2- and 4-byte UTF-8 characters, plus a mix that puts a surrogate
    // pair at odd positions.
    for (const QString &unit :
            { QStringLiteral("a"), QStringLiteral("ä"), guitar, QStringLiteral("a") + guitar }) {
        const QString name = QFileInfo(Recorder::makeFileName(QStringLiteral("/rec/"), when,
                                               unit.repeated(300), RecordFormat::Mp3))
                                     .fileName();
        const QByteArray bytes = name.toUtf8();
        EXPECT_LE(bytes.size(), 255) << unit.toStdString();
        // The lower bound of 252 bytes allows at most the bytes of one character (at most 4) to be
        // dropped below the 255-byte limit.
        EXPECT_GT(bytes.size(), 255 - 4) << "no more than one character is given up";
        EXPECT_TRUE(name.endsWith(QStringLiteral(".mp3")));
        EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "valid UTF-8";
        // The character just before ".mp3" is checked, so a cut that left half a surrogate pair
        // would fail here.
        EXPECT_FALSE(name.at(name.size() - 5).isHighSurrogate());
    }
}

// The fixture writes into a fresh temporary folder. It sets up a default stream with content type
// audio/mpeg, with recording off and no title.
class RecorderTest : public ::testing::Test {
protected:
    // The folder is passed with a trailing slash, because makeFileName joins folder and name
    // directly.
    void SetUp() override
    {
        folder = dir.path() + QLatin1Char('/');
        rec.setFolder(folder);
        rec.streamStarting();
        rec.onHeaderLine("Content-Type: audio/mpeg");
    }
    // Feeds the block as data of the default stream, the one SetUp started.
    void feed(const QByteArray &b) { rec.onData(b.constData(), b.size()); }
    // Stream n of that content type, recording, at its first title.
    void startTitle(int n, const char *type)
    {
        rec.streamStarting(n);
        rec.onHeaderLine(QByteArray("Content-Type: ") + type, n);
        rec.setActive(true);
        // Uses n as the seconds of the title time, so each case gets its own file name, and the
        // cases' files sort in the order they were made.
        rec.newTitle(
                QStringLiteral("Titel %1").arg(n), QDateTime(QDate(2026, 1, 2), QTime(3, 4, n)), n);
    }
    // Closed files are finished on the recorder's own thread: the folder is looked at
    // once that is done.
    QStringList files()
    {
        // Files are listed only after waitForFinishedFiles, so a file still being finished is not
        // missed and is not read half written.
        rec.waitForFinishedFiles();
        return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    }
    // The audio of a recording, without the tag a closed MP3 file has got in front.
    QByteArray content(const QString &name)
    {
        rec.waitForFinishedFiles();
        QFile f(dir.filePath(name));
        QByteArray b = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // Strips an ID3v2 tag. Its size is the four 7-bit "syncsafe" bytes at offsets 6 to 9,
        // excluding the 10-byte tag header. For example, size bytes 00 00 02 01 give (2 << 7) | 1
        // = 257, so 267 bytes are removed.
        if (b.startsWith("ID3") && b.size() >= 10) {
            const auto at = [&b](int i) { return qint64(quint8(b.at(i)) & 0x7F); };
            b.remove(0, 10 + ((at(6) << 21) | (at(7) << 14) | (at(8) << 7) | at(9)));
        }
        return b;
    }
    QTemporaryDir dir;
    QString folder;
    Recorder rec;
};

TEST_F(RecorderTest, OneFilePerTitleStartingAtAFrameHeader)
{
    const QByteArray frames = mpegFrames(kMp3Header, 417, 4);
    // While recording is off, data is dropped. Switching it on is not enough either, because a
    // title must have come first.
    feed(frames); // no title yet: nothing recorded
    rec.setActive(true);
    feed(frames);
    EXPECT_TRUE(files().isEmpty()) << "a stream that has shown no title is not recorded";

    rec.newTitle(QStringLiteral("Eins"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    // The first block after the title begins with 100 bytes of frame tail, which must not reach
    // the file, because writing starts at the first header.
    const QByteArray midFrame = QByteArray(100, char(0x55)); // the tail of a frame
    feed(midFrame + frames);
    feed(frames);
    // A different title closes the first file, and the next bytes start the second. The '/' in the
    // title is dropped from the name.
    rec.newTitle(QStringLiteral("Zwei/Drei"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 9)));
    feed(frames);
    // The same title again (read by hand while its sync ran too): no new file.
    rec.changeTitle(QStringLiteral("Zwei/Drei"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 10)));
    feed(frames);
    // A null, empty block marks the end of the download and closes the open file.
    rec.onData(nullptr, 0); // the download ended
    EXPECT_EQ(files(),
            QStringList({ QStringLiteral("Kestrune#020126030405#Eins.mp3"),
                    QStringLiteral("Kestrune#020126030409#ZweiDrei.mp3") }));
    // The first file holds the two blocks after "Eins" without the 100-byte tail. The second holds
    // the two blocks after "Zwei/Drei", because changeTitle with the same title did not split it.
    EXPECT_EQ(content(files()[0]), frames + frames) << "from the first header, then every block";
    EXPECT_EQ(content(files()[1]), frames + frames) << "exactly the bytes after the title change";
}

TEST_F(RecorderTest, AHeaderCountsOnlyOnceTheNextOneConfirmsIt)
{
    // After a title change a stream may hand on only a few bytes before the next
    // block; a false sync among them must not start the file inside a frame.
    const QByteArray mp3 = mpegFrames(kMp3Header, 417, 3);
    const QByteArray aac = adtsFrames(3);
    struct Case {
        const char *what;
        const char *type;
        QList<QByteArray> blocks;
        QByteArray expected;
    };
    // In each case the first block holds a sync that the next bytes do not confirm, or a real
    // header whose confirmation only arrives in a later block. The expected file must begin
    // exactly at the first real frame.
    const QList<Case> cases = {
        { "false MPEG sync at the end of a short block", "audio/mpeg",
                { bytes({ 0x11, 0xFF, 0xFB, 0x90, 0x64, 0x22 }), QByteArray(50, char(0x55)) + mp3 },
                mp3 },
        { "false ADTS sync at the end of a short block", "audio/aacp",
                { bytes({ 0x11, 0xFF, 0xF1, 0x50, 0x80, 0x25, 0x9F, 0xFC, 0x21 }),
                        QByteArray(50, char(0x21)) + aac },
                aac },
        { "a real header waits for the next block", "audio/mpeg",
                { QByteArray(9, char(0x55)) + mp3.left(20), mp3.mid(20) }, mp3 },
        { "a header split over three blocks", "audio/mpeg",
                { QByteArray(9, char(0x55)) + mp3.left(2), mp3.mid(2, 1), mp3.mid(3) }, mp3 },
    };
    // Each case runs as its own stream and title, so each adds exactly one file, and the newest is
    // compared.
    int n = 0;
    for (const Case &c : cases) {
        startTitle(++n, c.type);
        for (const QByteArray &block : c.blocks)
            rec.onData(block.constData(), block.size(), n);
        ASSERT_EQ(files().size(), n) << c.what;
        const QByteArray got = content(files().last());
        EXPECT_TRUE(got == c.expected) << c.what << ": " << got.size() << " bytes starting "
                                       << got.left(8).toHex().toStdString();
    }
}

TEST_F(RecorderTest, OffAndOnWithinATitleGoesOnInANewFileWithTheWholeTitle)
{
    const QByteArray frames = mpegFrames(kMp3Header, 417, 2);
    rec.setActive(true);
    rec.newTitle(QStringLiteral("Titel"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    feed(frames);
    feed(frames);
    rec.setActive(false);
    // These frames arrive while recording is off. They are still part of the title, and a later
    // file replays them.
    feed(frames);
    rec.setActive(true);
    // The 33 'z' bytes come after the title's first header, so they are kept in the title as they
    // came, not skipped.
    feed(QByteArray(33, 'z') + frames);
    rec.setActive(false);
    // Switching off and on with no data in between still opens another file holding the whole
    // title so far.
    rec.setActive(true);
    feed(frames);
    const QString first = QStringLiteral("Kestrune#020126030405#Titel.mp3");
    const QString second = QStringLiteral("Kestrune#020126030405#Titel (2).mp3");
    const QString third = QStringLiteral("Kestrune#020126030405#Titel (3).mp3");
    ASSERT_EQ(files().size(), 3) << files().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(content(first), frames + frames) << "the first recording is never emptied";
    // The title is the 2 blocks before the switch-off, 1 while off, and 33 'z' with 1 more block:
    // 3 frame runs, the junk, then 1 run. The third file adds the final block.
    const QByteArray title = frames.repeated(3) + QByteArray(33, 'z') + frames;
    EXPECT_EQ(content(second), title) << "the title from its beginning, as it came";
    EXPECT_EQ(content(third), title + frames);

    // A file of that name left from anywhere is not opened either.
    rec.newTitle(QStringLiteral("Alt"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6)));
    // A file with the name the next title would get is made beforehand. The recorder must leave it
    // untouched and write under the next free name, suffixed " (2)".
    QFile old(dir.filePath(QStringLiteral("Kestrune#020126030406#Alt.mp3")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(1 << 20, 'a')); // a megabyte that must stay
    old.close();
    feed(frames);
    EXPECT_EQ(QFileInfo(old.fileName()).size(), 1 << 20);
    EXPECT_EQ(content(QStringLiteral("Kestrune#020126030406#Alt (2).mp3")), frames);
}

// Handlers are set before recording starts, so every notice is collected in order.
TEST_F(RecorderTest, AFullDiskStopsRecordingSaysWhyAndLeavesNoEmptyFile)
{
    QList<Recorder::Notice> told;
    rec.setNoticeHandler([&](Recorder::Notice n) { told << n; });
    // Each block is 10 * 417 = 4170 bytes, so the fourth block at the latest, 16680 bytes in all,
    // passes the 8 KiB limit and a write fails.
    const QByteArray frames = mpegFrames(kMp3Header, 417, 10);
    rec.setActive(true);
    rec.newTitle(QStringLiteral("Voll"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    {
        // No file may grow past 8 KiB: writing further fails as on a full disk.
        FileSizeLimit limit(8 * 1024);
        ASSERT_TRUE(limit.ok());
        for (int i = 0; i < 4; ++i)
            feed(frames);
        EXPECT_EQ(told, QList<Recorder::Notice>({ Recorder::Notice::RecordingStopped }));
        EXPECT_FALSE(rec.RecordingActive()) << "recording is off";
        EXPECT_EQ(rec.stopReason(), QStringLiteral("Auf dem Datenträger ist kein Platz mehr."));
        // Whatever was written before the failure stays on disk: a non-empty file no larger than
        // the limit.
        const qint64 kept = QFileInfo(dir.filePath(files().value(0))).size();
        EXPECT_GT(kept, 0);
        EXPECT_LE(kept, 8 * 1024);

        // The next title, recording on again, with the disk still full: its first
        // write fails, and its file, empty, goes.
        told.clear();
        rec.newTitle(QStringLiteral("Leer"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6)));
        rec.setActive(true);
        // The limit is set to 0 before the first write of the new title, so that write fails. The
        // file made for it is removed, leaving only the first title's file.
        limit.set(0);
        feed(frames);
        EXPECT_EQ(told, QList<Recorder::Notice>({ Recorder::Notice::RecordingStopped }));
        EXPECT_EQ(files().size(), 1) << files().join(QLatin1Char(',')).toStdString();
    }
    // Room again: recording goes on when switched on.
    rec.setActive(true);
    // Outside the scope the limit is gone. This feed and the failed one at the title's start both
    // belong to "Leer", so its file gets 2 * 4170 bytes.
    feed(frames);
    EXPECT_EQ(files().size(), 2);
    EXPECT_EQ(content(QStringLiteral("Kestrune#020126030406#Leer.mp3")), frames + frames)
            << "the title from its beginning";
}

TEST_F(RecorderTest, AacAndStreamsThatCannotBeCut)
{
    rec.streamStarting();
    // The header name is matched without regard to case, and audio/aacp selects the .aac
    // extension.
    rec.onHeaderLine("content-type: audio/aacp");
    rec.setActive(true);
    rec.newTitle(QStringLiteral("AAC"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    // Three junk bytes before the first ADTS header are not written.
    feed(QByteArray(3, 'q') + adtsFrames(3));
    EXPECT_EQ(files(), QStringList({ QStringLiteral("Kestrune#020126030405#AAC.aac") }));
    EXPECT_EQ(content(files()[0]), adtsFrames(3));

    int told = 0;
    rec.setNoticeHandler([&](Recorder::Notice n) { told += n == Recorder::Notice::NotRecordable; });
    rec.streamStarting();
    rec.onHeaderLine("Content-Type: application/ogg");
    rec.newTitle(QStringLiteral("Ogg"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6)));
    // Only one notice comes over two blocks, and no file is made, because Ogg is never cut into
    // titles.
    feed(QByteArray("OggS") + QByteArray(500, 'o'));
    feed(QByteArray(500, 'o'));
    EXPECT_EQ(told, 1) << "said once per stream";
    EXPECT_EQ(files().size(), 1) << "no empty file for a stream that cannot be recorded";
}

TEST_F(RecorderTest, HlsIsToldOnceWithoutAnyDataBlock)
{
    // An HLS stream hands on its playlist's header lines and no bytes: the user is told
    // when the header comes while recording is on, or when recording is switched on.
    int told = 0;
    rec.setNoticeHandler([&](Recorder::Notice n) { told += n == Recorder::Notice::NotRecordable; });
    // Recording is switched on before the stream starts, so the NotRecordable notice comes with
    // the header line itself.
    rec.setActive(true);
    rec.streamStarting(1);
    rec.onHeaderLine("Content-Type: application/vnd.apple.mpegurl", 1);
    EXPECT_EQ(told, 1) << "at the header, recording being on";
    // Switching off and on again, and the empty end-of-data block, must not repeat the notice for
    // stream 1.
    rec.setActive(false);
    rec.setActive(true);
    rec.onData(nullptr, 0, 1);
    EXPECT_EQ(told, 1) << "once per stream";

    rec.setActive(false);
    // A header that arrives while recording is off raises no notice until recording is switched
    // on.
    rec.streamStarting(2);
    rec.onHeaderLine("Content-Type: application/x-mpegurl", 2);
    EXPECT_EQ(told, 1) << "not while recording is off";
    rec.setActive(true);
    EXPECT_EQ(told, 2) << "when it is switched on";
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(RecorderTest, AFolderThatCannotBeWrittenStopsTheRecordingWithItsReason)
{
    QList<Recorder::Notice> told;
    rec.setNoticeHandler([&](Recorder::Notice n) { told << n; });
    // The subfolder does not exist, so opening the first file fails and recording stops with one
    // notice.
    rec.setFolder(folder + QStringLiteral("fehlt/"));
    rec.setActive(true);
    rec.newTitle(QStringLiteral("T"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    const QByteArray frames = mpegFrames(kMp3Header, 417, 2);
    feed(frames);
    feed(frames);
    EXPECT_EQ(told, QList<Recorder::Notice>({ Recorder::Notice::RecordingStopped }));
    EXPECT_FALSE(rec.RecordingActive());
    EXPECT_TRUE(rec.stopReason().startsWith(QStringLiteral("Den Aufnahme-Ordner gibt es nicht.")))
            << rec.stopReason().toStdString();
    EXPECT_TRUE(rec.stopReason().contains(QStringLiteral("fehlt"))) << "names the folder";

    // Once the folder is there, recording switched on again goes on with this title.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("fehlt")));
    // After the folder is made, data still goes nowhere, because a stop leaves recording off until
    // setActive(true).
    feed(frames);
    EXPECT_TRUE(QDir(folder + QStringLiteral("fehlt")).entryList(QDir::Files).isEmpty())
            << "stays off until switched on";
    // Switched on again, the same title goes on in the now existing folder, and no second notice
    // is raised.
    rec.setActive(true);
    feed(frames);
    EXPECT_EQ(QDir(folder + QStringLiteral("fehlt")).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(told.size(), 1);
}

TEST_F(RecorderTest, ALongTitleIsRecordedUnderAShortenedName)
{
    // A 400-character title needs a shortened name, and the recording itself must be unaffected.
    rec.setActive(true);
    rec.newTitle(QStringLiteral("Sehr lang ").repeated(40),
            QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    const QByteArray frames = mpegFrames(kMp3Header, 417, 2);
    feed(frames);
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(content(files()[0]), frames);
}

// Data and titles carry a stream number, and anything tagged with a replaced stream's number must
// be ignored.
TEST_F(RecorderTest, ANewStreamEndsTheFileAndStartsAfresh)
{
    const QByteArray frames = mpegFrames(kMp3Header, 417, 3);
    rec.streamStarting(1);
    rec.onHeaderLine("Content-Type: audio/mpeg", 1);
    rec.setActive(true);
    rec.newTitle(QStringLiteral("Eins"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), 1);
    rec.onData(frames.constData(), frames.size(), 1);

    rec.streamStarting(2); // another station, AAC, whose first title comes later
    rec.onHeaderLine("Content-Type: audio/aacp", 2);
    // These bytes and the title "Alt" that follows still carry stream 1. Stream 2 has replaced it,
    // so neither reaches a file.
    rec.onData(frames.constData(), frames.size(), 1); // late bytes of the replaced stream
    rec.newTitle(QStringLiteral("Alt"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6)), 1);
    const QByteArray aac = QByteArray(5, 'x') + adtsFrames(2);
    // Stream 2 has no title yet, so its AAC bytes are not recorded, even though recording is on.
    rec.onData(aac.constData(), aac.size(), 2); // no title of the new stream yet
    EXPECT_EQ(files(), QStringList({ QStringLiteral("Kestrune#020126030405#Eins.mp3") }));
    EXPECT_EQ(content(files()[0]), frames) << "nothing of the new stream in the old file";

    // A title equal to the old file's title still starts a new file, because it belongs to a new
    // stream. The 5 'x' before its first ADTS header are dropped.
    rec.newTitle(QStringLiteral("Eins"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 7)), 2);
    rec.onData(aac.constData(), aac.size(), 2);
    ASSERT_EQ(files().size(), 2) << "the same title on the new stream is a new file";
    EXPECT_EQ(files()[1], QStringLiteral("Kestrune#020126030407#Eins.aac"));
    EXPECT_EQ(content(files()[1]), adtsFrames(2)) << "from a frame header of the new stream";
}

TEST_F(RecorderTest, AGapEndsTheFileAfterItsLastWholeFrameAndGoesOnAtTheNextHeader)
{
    const QByteArray mp3 = mpegFrames(kMp3Header, 417, 1);
    const QByteArray aac = adtsFrames(1);
    struct Case {
        const char *what;
        const char *type;
        QByteArray frame;
        QByteArray cutOff; // what the broken connection delivered after three whole frames
    };
    const QList<Case> cases = {
        { "at a frame boundary", "audio/mpeg", mp3, {} },
        { "inside a frame", "audio/mpeg", mp3, mp3.left(200) },
        { "inside a header", "audio/mpeg", mp3, mp3.left(2) },
        { "after a whole header", "audio/mpeg", mp3, mp3.left(4) },
        { "inside an ADTS frame", "audio/aacp", aac, aac.left(50) },
        { "inside an ADTS header", "audio/aacp", aac, aac.left(6) },
    };
    // Each case runs as its own stream n with its own title and file.
    int n = 0;
    for (const Case &c : cases) {
        startTitle(++n, c.type);
        // Blocks that do not follow the frames, as a connection delivers them.
        const QByteArray before = c.frame.repeated(3) + c.cutOff;
        // Splits the data into 100-byte blocks that ignore frame boundaries. For MP3 with a
        // 200-byte tail, 1451 bytes give 14 full blocks and a last one of 51 bytes.
        for (qsizetype at = 0; at < before.size(); at += 100)
            rec.onData(before.constData() + at, qMin<qsizetype>(100, before.size() - at), n);
        // A gap in stream n cuts the file back to the end of its last whole frame, dropping
        // cutOff, but keeps the file open for the same title.
        rec.streamGap(n);
        // After the gap, 7 stray bytes come first, and writing resumes at the next header, so they
        // never reach the file.
        const QByteArray after =
                QByteArray(7, char(0x33)) + c.frame.repeated(2); // mid-frame, then whole ones
        rec.onData(after.constData(), after.size(), n);
        // A gap reported for a different stream number must not cut anything, so the final frame
        // joins the same file: 3 + 2 + 1 = 6 frames.
        rec.streamGap(n - 1); // another stream's gap changes nothing
        rec.onData(c.frame.constData(), c.frame.size(), n);
        ASSERT_EQ(files().size(), n) << c.what;
        EXPECT_EQ(content(files().last()), c.frame.repeated(6)) << c.what;
    }

    // After the loop n is 6, so a new title on that stream makes the seventh file.
    rec.newTitle(QStringLiteral("Danach"), QDateTime(QDate(2026, 1, 2), QTime(3, 5, 0)), n);
    rec.onData(aac.constData(), aac.size(), n);
    EXPECT_EQ(files().size(), n + 1) << "a title change after the gap starts the next file";
}

} // namespace
