// A crash, a kill or a power cut never costs a recording: what a process that is gone
// left in the recording folder is finished at the next start, as it would have been;
// what a process still running writes or finishes is never touched.

#include "AdtsToMp4.h"
#include "FrameHeader.h"
#include "ProcessStamp.h"
#include "Recorder.h"
#include "RecordingMarker.h"
#include "RecordingTags.h"
#include "audio/TestMedia.h"
#include "playback/MediaProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <taglib/mp4file.h>

using namespace Qt::StringLiterals;

namespace {

// Built from data and size, so every byte of the generated media is kept, zero bytes included.
QByteArray media(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

const unsigned char *u(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// The bytes from their first frame on, as a recording file starts.
QByteArray fromFirstFrame(const QByteArray &bytes, RecordFormat format)
{
    // A negative offset means no frame start was found; the empty result is what SetUp rejects.
    const std::ptrdiff_t at = findFrameStart(u(bytes), std::size_t(bytes.size()), &format);
    return at < 0 ? QByteArray() : bytes.mid(at);
}

// Offset just past the last complete frame; a value below the size means the bytes end within a
// frame.
qsizetype wholeEnd(const QByteArray &bytes, RecordFormat format)
{
    return qsizetype(wholeFramesEnd(u(bytes), std::size_t(bytes.size()), format));
}

// Steps frame by frame up to wholeEnd; a non-positive length ends the walk so an unreadable header
// cannot loop forever.
int wholeFrames(const QByteArray &bytes, RecordFormat format)
{
    int frames = 0;
    const qsizetype end = wholeEnd(bytes, format);
    for (qsizetype at = 0; at < end; ++frames) {
        const int length = frameLength(u(bytes) + at, std::size_t(end - at), format);
        if (length <= 0)
            break;
        at += length;
    }
    return frames;
}

// File names as gtest prints them.
std::string names(const QStringList &list)
{
    return list.join(u" | "_s).toStdString();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a file missing before and after compares
    // equal.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // These assertions return only from this helper; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Without the ID3v2 tag in front.
QByteArray withoutTag(QByteArray b)
{
    // An ID3v2 header is 10 bytes, and bytes 6 to 9 give the tag size in 7 bits each: bytes 00 00
    // 02 01 give 2 × 128 + 1 = 257, so 267 bytes are removed.
    if (b.startsWith("ID3") && b.size() >= 10) {
        const auto at = [&b](int i) { return qint64(quint8(b.at(i)) & 0x7F); };
        b.remove(0, 10 + ((at(6) << 21) | (at(7) << 14) | (at(8) << 7) | at(9)));
    }
    return b;
}

RecordingInfo infoFor(const QString &streamTitle, const QDateTime &when)
{
    return { streamTitle, u"Testradio"_s, u"https://radio.example/"_s,
        u"http://127.0.0.1:8000/live"_s, when };
}

// A writer that is gone: this process's id, given again after its writer ended.
ProcessStamp goneOwner()
{
    // The same process id with a later start time, so the stamp reads as a process that held this
    // id and has ended.
    ProcessStamp s = ProcessStamp::self();
    s.started += 1;
    return s;
}

// A hidden temporary file as the owner's finishing leaves it when cut off.
QString partOf(const QString &folder, const ProcessStamp &owner, const QString &six = u"aB3dE9"_s)
{
    // Dot, prefix, the owner's tag, a six-character suffix and ".part"; the default suffix is just
    // one sample value.
    return folder + u".Kestrune-"_s + owner.tag() + u'-' + six + u".part"_s;
}

// The recording is finished as it would have been: it decodes to its end without an
// error, carries its tags, and holds every whole frame it was given. Finished after its
// writer died, it ends with its last whole frame; finished by its writer, it may keep
// the frame its title's end cut off (`mayKeepTail`).
void expectFinished(const QString &path, const QString &artist, const QString &title,
        const QByteArray &written, RecordFormat format, const std::string &what,
        bool mayKeepTail = false)
{
    EXPECT_EQ(test::decodeErrors(path).toStdString(), "") << what;
    const QJsonObject tags = test::probeTags(path);
    EXPECT_EQ(tags[u"artist"_s].toString(), artist) << what;
    EXPECT_EQ(tags[u"title"_s].toString(), title) << what;
    // The station tag has a different key per format as the probe reports it: an ID3 frame name
    // for MP3, a named key for MP4.
    EXPECT_EQ(tags[format == RecordFormat::Mp3 ? u"trsn"_s : u"radiostation"_s].toString(),
            u"Testradio"_s)
            << what;
    EXPECT_FALSE(tags[u"date"_s].toString().isEmpty()) << what;
    if (format == RecordFormat::Mp3) {
        const QByteArray audio = withoutTag(readFile(path));
        // The audio after the tag must be the written bytes cut back to their last whole frame;
        // only with mayKeepTail may the cut-off tail stay.
        EXPECT_TRUE(audio == written.left(wholeEnd(written, format))
                || (mayKeepTail && audio == written))
                << what << ": " << audio.size() << " bytes of " << written.size();
        return;
    }
    const QByteArray local = QFile::encodeName(path);
    TagLib::MP4::File file(local.constData());
    ASSERT_TRUE(file.isValid() && file.audioProperties()) << what;
    // AAC files are judged by length: whole frames × 1024 samples at 44100 Hz, so 100 frames give
    // about 2322 ms; 30 ms is just over one frame of 23.2 ms.
    EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(),
            wholeFrames(written, format) * 1024 * 1000.0 / 44100, 30.0)
            << what;
}

// Each test works in its own temporary folder with 30-second tones, MP3 at 440 Hz and AAC at 660
// Hz, cut to start at their first frame.
class RecordingRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + u'/';
        mp3 = fromFirstFrame(media(test::toneMp3(440, 30)), RecordFormat::Mp3);
        aac = fromFirstFrame(media(test::toneAac(660, 30)), RecordFormat::Aac);
        ASSERT_FALSE(mp3.isEmpty());
        ASSERT_FALSE(aac.isEmpty());
    }
    // A start: the folder is set and what it holds is taken up.
    void start()
    {
        // A new Recorder set to the folder takes up what it holds; waiting for its finished files
        // before it is destroyed lets the test see the result.
        Recorder rec;
        rec.setFolder(folder);
        rec.waitForFinishedFiles();
    }
    QStringList files(QDir::Filters hidden = {}) const
    {
        return QDir(folder).entryList(QDir::Files | hidden, QDir::Name);
    }
    QStringList hiddenFiles() const
    {
        QStringList all = files(QDir::Hidden);
        // The Hidden filter lists hidden files beside the rest; only names starting with a dot are
        // kept.
        all.removeIf([](const QString &n) { return !n.startsWith(u'.'); });
        return all;
    }

    QTemporaryDir dir;
    QString folder;
    QByteArray mp3; // from the first frame on
    QByteArray aac;
};

TEST_F(RecordingRecoveryTest, WhatAKillLeftIsFinishedAtTheNextStart)
{
    const ProcessStamp gone = goneOwner();
    // 100,001 bytes of each stream, checked next to end within a frame, so recovery has a partial
    // frame to drop.
    const QByteArray mp3Cut = mp3.left(100'001);
    const QByteArray aacCut = aac.left(100'001);
    ASSERT_LT(wholeEnd(mp3Cut, RecordFormat::Mp3), mp3Cut.size()) << "ends within a frame";
    ASSERT_LT(wholeEnd(aacCut, RecordFormat::Aac), aacCut.size()) << "ends within a frame";
    // The same streams cut back to their last whole frame.
    const QByteArray mp3Whole = mp3.left(wholeEnd(mp3Cut, RecordFormat::Mp3));
    const QByteArray aacWhole = aac.left(wholeEnd(aacCut, RecordFormat::Aac));

    enum class Then {
        Finished, // tagged, an .m4a file; holds every whole frame written
        CutBack, // only cut back to its last whole frame written
        Unchanged,
    };
    struct Case {
        const char *what;
        RecordFormat format;
        // What the kill left: the recording's path and info are given.
        std::function<void(const QString &, const RecordingInfo &)> leave;
        QList<std::pair<QString, Then>> after; // the case's files afterwards, by extension
        QByteArray written; // the audio the recording was given
    };
    // Each marker names the gone owner, so this process's start must take it up; a marker that
    // cannot be made fails the case at once.
    const auto mark = [&gone](const QString &rec, const RecordingInfo &info) {
        ASSERT_EQ(RecordingMarker::create(rec, info, gone), RecordingMarker::Made::Yes);
    };
    // Swaps the four-character extension of the recording for ".m4a".
    const auto m4a = [](const QString &rec) { return rec.chopped(4) + u".m4a"_s; };
    // The cases follow a writer's steps: audio written, a tag or MP4 being made in a hidden part,
    // the finished file made with its marker still there, and names held by files recovery must
    // leave alone. A case with an empty after list must leave no file of its stem at all.
    const QList<Case> cases = {
        { "an MP3 file being written", RecordFormat::Mp3,
                [&](const QString &rec, const RecordingInfo &info) {
                    writeFile(rec, mp3Cut);
                    mark(rec, info);
                },
                { { u".mp3"_s, Then::Finished } }, mp3Cut },
        { "an ADTS file being written", RecordFormat::Aac,
                [&](const QString &rec, const RecordingInfo &info) {
                    writeFile(rec, aacCut);
                    mark(rec, info);
                    EXPECT_NE(test::decodeErrors(rec), QString()) << "a frame cut off";
                },
                { { u".m4a"_s, Then::Finished } }, aacCut },
        { "an MP3 file whose tagging was cut off", RecordFormat::Mp3,
                [&](const QString &rec, const RecordingInfo &info) {
                    writeFile(rec, mp3Whole);
                    mark(rec, info);
                    // A part holding the start of a tag when the kill came; it is removed and the
                    // recording finished from its own audio.
                    writeFile(partOf(folder, gone), "ID3\x04" + mp3Whole.left(5000));
                },
                { { u".mp3"_s, Then::Finished } }, mp3Whole },
        { "an MP3 file tagged, its marker not yet gone", RecordFormat::Mp3,
                [&](const QString &rec, const RecordingInfo &info) {
                    const QString raw = dir.filePath(u"roh.bin"_s);
                    writeFile(raw, mp3Whole);
                    // The tagged file already stands under the recording's own name, so the marker
                    // points to a finished file, which must stay byte for byte.
                    ASSERT_TRUE(writeTaggedMp3(raw, info, rec));
                    QFile::remove(raw);
                    mark(rec, info);
                },
                { { u".mp3"_s, Then::Unchanged } }, {} },
        { "an .m4a file made, the ADTS file not yet gone", RecordFormat::Aac,
                [&](const QString &rec, const RecordingInfo &info) {
                    writeFile(rec, aacWhole);
                    // The tagged .m4a already exists beside the ADTS file; the .m4a stays as it is
                    // and the ADTS file goes, as the after list holds only ".m4a".
                    ASSERT_TRUE(remuxAdtsToMp4(rec, m4a(rec)));
                    ASSERT_TRUE(tagMp4(m4a(rec), info));
                    mark(rec, info);
                },
                { { u".m4a"_s, Then::Unchanged } }, {} },
        { "the .m4a name taken by another file", RecordFormat::Aac,
                [&](const QString &rec, const RecordingInfo &info) {
                    writeFile(rec, aacCut);
                    // The .m4a name holds a file recovery did not make, so the ADTS file is only
                    // cut back under its own name and the other file stays.
                    writeFile(m4a(rec), "eine Datei des Nutzers");
                    mark(rec, info);
                },
                { { u".aac"_s, Then::CutBack }, { u".m4a"_s, Then::Unchanged } }, aacCut },
        { "an .m4a file cut off while it was made", RecordFormat::Aac,
                [&](const QString &rec, const RecordingInfo &info) {
                    writeFile(rec, aacWhole);
                    mark(rec, info);
                    const QString partName = partOf(folder, gone, u"xY7kL2"_s);
                    ASSERT_TRUE(remuxAdtsToMp4(rec, partName));
                    QFile part(partName);
                    // Half an MP4 left in its part; the finished .m4a must still hold every whole
                    // frame.
                    ASSERT_TRUE(part.resize(part.size() / 2));
                },
                { { u".m4a"_s, Then::Finished } }, aacWhole },
        { "a marker whose file is gone", RecordFormat::Mp3,
                [&](const QString &rec, const RecordingInfo &info) { mark(rec, info); }, {}, {} },
        { "the user's own file, without a marker", RecordFormat::Aac,
                [&](const QString &rec, const RecordingInfo &) { writeFile(rec, aacCut); },
                { { u".aac"_s, Then::Unchanged } }, {} },
        { "the user's own file, named by a marker made for another", RecordFormat::Mp3,
                [&](const QString &rec, const RecordingInfo &info) {
                    writeFile(rec, mp3Cut);
                    mark(rec, info);
                    // Moving the marker to a name with no file leaves nothing that points at this
                    // file, so it must stay as written.
                    const QString other = rec.chopped(4) + u" (2).mp3"_s;
                    ASSERT_TRUE(QFile::rename(
                            RecordingMarker::pathFor(rec), RecordingMarker::pathFor(other)));
                },
                { { u".mp3"_s, Then::Unchanged } }, {} },
    };
    // Beside them: a corrupt marker, and the user's own hidden file.
    writeFile(folder + u".Kestrune-0123456789abcdef.unfinished"_s, "{\"file\": \"Kestrune#01");
    // It must be the only hidden file left at the end, the corrupt marker beside it removed.
    writeFile(folder + u".Kestrune-notizen.txt"_s, "meins");

    QList<QString> paths;
    QList<QMap<QString, QByteArray>> before;
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // One minute per case, so each case has its own file name.
        const QDateTime when(QDate(2026, 3, 14), QTime(11, i, 0));
        const QString rec =
                Recorder::makeFileName(folder, when, u"Künstlerin - Fall %1"_s.arg(i), c.format);
        c.leave(rec, infoFor(u"Künstlerin - Fall %1"_s.arg(i), when));
        paths << rec;
        QMap<QString, QByteArray> bytes;
        // The bytes of each expected file before the start, for the Unchanged checks.
        for (const auto &[ext, then] : c.after)
            bytes.insert(ext, readFile(rec.chopped(4) + ext));
        before << bytes;
    }

    // One start takes up every case at once, the corrupt marker included.
    start();

    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const QString stem = QFileInfo(paths[i]).completeBaseName();
        QStringList expected;
        for (const auto &[ext, then] : c.after)
            expected << stem + ext;
        QStringList got = files();
        // Only this case's files count; completeBaseName drops the last extension, so ".mp3",
        // ".aac" and ".m4a" of one recording share a stem.
        got.removeIf([&stem](const QString &n) { return QFileInfo(n).completeBaseName() != stem; });
        EXPECT_EQ(names(got), names(expected)) << c.what;
        for (const auto &[ext, then] : c.after) {
            const QString file = folder + stem + ext;
            const std::string what = c.what + (": " + ext.toStdString());
            switch (then) {
            case Then::Finished:
                expectFinished(
                        file, u"Künstlerin"_s, u"Fall %1"_s.arg(i), c.written, c.format, what);
                break;
            case Then::CutBack:
                EXPECT_TRUE(readFile(file) == c.written.left(wholeEnd(c.written, c.format)))
                        << what;
                EXPECT_EQ(test::decodeErrors(file).toStdString(), "") << what;
                break;
            case Then::Unchanged: EXPECT_TRUE(readFile(file) == before[i][ext]) << what; break;
            }
        }
    }
    EXPECT_EQ(names(hiddenFiles()), ".Kestrune-notizen.txt")
            << "every marker and every part left is gone";
}

TEST_F(RecordingRecoveryTest, OnlyWhatProcessesThatAreGoneLeftIsTakenUp)
{
    QProcess sleeper;
    // A real process other than this one, whose recording must stay untouched while it runs.
    sleeper.start(u"sleep"_s, { u"60"_s });
    ASSERT_TRUE(sleeper.waitForStarted(10000));
    const std::optional<ProcessStamp> running = ProcessStamp::ofProcess(sleeper.processId());
    ASSERT_TRUE(running.has_value());
    ProcessStamp earlierBoot = goneOwner();
    // A stamp from another boot; its recording is taken up.
    earlierBoot.boot = "00000000-0000-0000-0000-000000000000";
    ProcessStamp otherMachine = ProcessStamp::self();
    // A stamp naming another machine; its recording is left alone.
    otherMachine.machine = "ein-anderer-rechner";

    struct Case {
        const char *what;
        ProcessStamp owner;
        bool takenUp;
        bool partByName; // a hidden part named by its writer is judged as well
    };
    const QList<Case> cases = {
        { "this process", ProcessStamp::self(), false, true },
        { "another process that runs", *running, false, true },
        { "this process id, given again", goneOwner(), true, true },
        { "an earlier boot", earlierBoot, true, false },
        { "another machine", otherMachine, false, false },
    };
    QStringList paths;
    for (int i = 0; i < cases.size(); ++i) {
        const QDateTime when(QDate(2026, 3, 14), QTime(12, i, 0));
        const QString rec =
                Recorder::makeFileName(folder, when, u"Besitzer - %1"_s.arg(i), RecordFormat::Mp3);
        // 50,000 bytes of MP3 without a tag; a file that is taken up gains an ID3 tag in front,
        // which expectTakenUp checks.
        writeFile(rec, mp3.left(50'000));
        ASSERT_EQ(RecordingMarker::create(
                          rec, infoFor(u"Besitzer - %1"_s.arg(i), when), cases[i].owner),
                RecordingMarker::Made::Yes);
        if (cases[i].partByName)
            writeFile(partOf(folder, cases[i].owner), "halb");
        paths << rec;
    }
    // Taken up means tagged, marker gone and, where one was written, part gone; not taken up means
    // all three as they were.
    const auto expectTakenUp = [&](int i, bool takenUp, const char *when) {
        const Case &c = cases[i];
        EXPECT_EQ(readFile(paths[i]).startsWith("ID3"), takenUp) << c.what << when;
        EXPECT_EQ(QFileInfo::exists(RecordingMarker::pathFor(paths[i])), !takenUp)
                << c.what << when;
        if (c.partByName) {
            EXPECT_EQ(QFileInfo::exists(partOf(folder, c.owner)), !takenUp) << c.what << when;
        }
    };

    start();
    for (int i = 0; i < cases.size(); ++i)
        expectTakenUp(i, cases[i].takenUp, "");

    // Once the sleeping process has ended, a second start takes up its recording, while this
    // process's own stays.
    sleeper.kill();
    ASSERT_TRUE(sleeper.waitForFinished(10000));
    start();
    expectTakenUp(1, true, ", once it has ended");
    expectTakenUp(0, false, ", at the second start");
}

TEST_F(RecordingRecoveryTest, AnotherRecorderOfThisProcessIsNeverDisturbed)
{
    // The player and a planned recording: the same folder, the same title at the same
    // second, and a planned recording that starts (and sweeps) while the player writes.
    const auto startRecording = [this](Recorder &rec) {
        // Same station, MP3 content type, the same title at 13:00:00 and 40,000 bytes of audio, so
        // both recorders pick the same file name.
        rec.setFolder(folder);
        rec.streamStarting(1, { u"Testradio"_s, u"https://radio.example/"_s, QString() });
        rec.onHeaderLine("Content-Type: audio/mpeg", 1);
        rec.setActive(true);
        rec.newTitle(u"Künstler - Gleich"_s, QDateTime(QDate(2026, 3, 14), QTime(13, 0, 0)), 1);
        rec.onData(mp3.constData(), 40'000, 1);
    };
    Recorder player;
    startRecording(player);
    // The player stays active, so its file is still being written while the planned recorder
    // sweeps the folder.
    player.waitForFinishedFiles();
    const QString name =
            Recorder::makeFileName(folder, QDateTime(QDate(2026, 3, 14), QTime(13, 0, 0)),
                    u"Künstler - Gleich"_s, RecordFormat::Mp3);
    const QByteArray written = readFile(name);
    ASSERT_FALSE(written.isEmpty());
    {
        Recorder planned;
        startRecording(planned);
        // The sweep in setFolder meets a marker of this very process and must leave the player's
        // file and marker alone.
        planned.waitForFinishedFiles();
        EXPECT_TRUE(readFile(name) == written) << "not touched while it is written";
        EXPECT_TRUE(QFileInfo::exists(RecordingMarker::pathFor(name)));
        // Both files get the same 60,000 bytes: the first 40,000 and these 20,000.
        planned.onData(mp3.constData() + 40'000, 20'000, 1);
    } // its file is closed and finished
    player.onData(mp3.constData() + 40'000, 20'000, 1);
    // Stopping the recording finishes the player's file.
    player.setActive(false);
    player.waitForFinishedFiles();

    // The planned recording took the name second, so it was given " (2)".
    const QString second = name.chopped(4) + u" (2).mp3"_s;
    EXPECT_EQ(names(files()), names({ QFileInfo(second).fileName(), QFileInfo(name).fileName() }));
    for (const QString &file : { name, second })
        expectFinished(file, u"Künstler"_s, u"Gleich"_s, mp3.left(60'000), RecordFormat::Mp3,
                file.toStdString(), true);
    EXPECT_EQ(names(hiddenFiles()), "") << "every marker went with its finishing";
}

// A process that records is killed (SIGKILL) while it writes a title or finishes one,
// or while it finishes what an earlier one left; the next start makes every file whole.
TEST_F(RecordingRecoveryTest, AKilledRecordingProcessLeavesNothingUnfinished)
{
    struct Case {
        RecordFormat format;
        const char *killedAt; // see recording_child.cpp
        const char *recoveryKilledAt; // a start killed while it finished the files, or null
    };
    // Each case names the step at which the child is killed; the last two also kill a recovery
    // child before this process recovers.
    const QList<Case> cases = {
        { RecordFormat::Mp3, "writing", nullptr },
        { RecordFormat::Mp3, "part", nullptr },
        { RecordFormat::Mp3, "finished", nullptr },
        { RecordFormat::Aac, "writing", nullptr },
        { RecordFormat::Aac, "started", nullptr },
        { RecordFormat::Aac, "part", nullptr },
        { RecordFormat::Aac, "renamed", nullptr },
        { RecordFormat::Aac, "writing", "part" },
        { RecordFormat::Mp3, "started", "renamed" },
    };
    const QString mediaFile = dir.filePath(u"media"_s);
    // Starts the child and reads its output in steps of 100 ms, up to 300 steps or about 30
    // seconds, until it says "ready", then kills it.
    const auto runUntilKilled = [](const QStringList &args, const std::string &what) {
        QProcess child;
        child.start(QString::fromUtf8(KESTRUNE_RECORDING_CHILD), args);
        ASSERT_TRUE(child.waitForStarted(10000)) << what;
        QByteArray out;
        for (int waited = 0; !out.contains("ready") && waited < 300; ++waited) {
            if (child.state() == QProcess::NotRunning)
                break;
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
        }
        const bool ready = out.contains("ready");
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10000)) << what;
        // Checked only after the kill, so a child that never became ready is killed too before the
        // case fails.
        ASSERT_TRUE(ready) << what << ": " << child.readAllStandardError().toStdString();
        // A killed child reports a crash exit; a normal exit would mean it ended on its own first.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << what;
    };
    int n = 0;
    for (const Case &c : cases) {
        const bool isMp3 = c.format == RecordFormat::Mp3;
        const std::string what = std::string(isMp3 ? "MP3" : "AAC") + " killed at " + c.killedAt
                + (c.recoveryKilledAt ? std::string(", its recovery at ") + c.recoveryKilledAt
                                      : std::string());
        // A numbered subfolder per case, so what one case leaves never meets another's recovery.
        const QString caseFolder = folder + QString::number(++n) + u'/';
        ASSERT_TRUE(QDir().mkpath(caseFolder));
        const QByteArray bytes =
                isMp3 ? media(test::toneMp3(440, 30)) : media(test::toneAac(660, 30));
        writeFile(mediaFile, bytes);
        runUntilKilled(
                { u"record"_s, caseFolder, mediaFile, isMp3 ? u"audio/mpeg"_s : u"audio/aacp"_s,
                        QString::fromLatin1(c.killedAt) },
                what);
        if (c.recoveryKilledAt)
            runUntilKilled({ u"recover"_s, caseFolder, QString::fromLatin1(c.recoveryKilledAt) },
                    what + " (recovery)");
        {
            // This process's own start then finishes whatever the killed children left.
            Recorder rec;
            rec.setFolder(caseFolder);
            rec.waitForFinishedFiles();
        }

        // The titles as the child gave them (recording_child.cpp); "Kurz" was dropped.
        const QByteArray titleA = fromFirstFrame(bytes.left(200'003), c.format);
        // Title B is 60,001 bytes from offset 240,003, which the next line requires to end within
        // a frame.
        const QByteArray titleB = fromFirstFrame(bytes.mid(240'003, 60'001), c.format);
        ASSERT_LT(wholeEnd(titleB, c.format), titleB.size()) << "B was cut within a frame";
        const QString ext = isMp3 ? u".mp3"_s : u".m4a"_s;
        const QString a = u"Kestrune#140326100000#Künstler - Lied A"_s + ext;
        const QString b = u"Kestrune#140326100106#Künstler - Lied B"_s + ext;
        const QStringList left = QDir(caseFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // Only A and B may be left, hidden files counted, each in its finished format.
        EXPECT_EQ(names(left), names({ a, b })) << what;
        // A title finished by its writer may keep the cut-off tail of its last frame, hence
        // mayKeepTail.
        expectFinished(
                caseFolder + a, u"Künstler"_s, u"Lied A"_s, titleA, c.format, what + ", A", true);
        expectFinished(
                caseFolder + b, u"Künstler"_s, u"Lied B"_s, titleB, c.format, what + ", B", true);
    }
}

} // namespace
