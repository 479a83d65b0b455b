// A recording process for the tests that kill one (test_recording_recovery). It stops
// where it is told, says "ready" on its standard output and waits to be killed.
//
// recording_child record <folder> <media file> <content type> <point>
//   Records three titles of the media file's bytes: "Künstler - Lied A" (long enough to
//   be kept), "Kurz" (short, recording switched off and on within it: two files, both to
//   be dropped), then "Künstler - Lied B", whose file is being written (its last block
//   ends within a frame). <point> "writing": A is finished; otherwise the finishing of A
//   stops at that step ("started", "part", "renamed", "finished").
// recording_child recover <folder> <point>
//   Takes up the folder as a start does and stops at that step of the first file it
//   finishes.

#include "Recorder.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::atomic<bool> g_fed { false };

[[noreturn]] void readyAndWait()
{
    const char line[] = "ready\n";
    [[maybe_unused]] const auto n = ::write(STDOUT_FILENO, line, sizeof line - 1);
    for (;;)
        ::pause();
}

std::optional<RecordingFinisher::Step> stepNamed(const char *name)
{
    using Step = RecordingFinisher::Step;
    const std::pair<const char *, Step> steps[] = { { "started", Step::Started },
        { "part", Step::PartReady }, { "renamed", Step::Renamed }, { "finished", Step::Finished } };
    for (const auto &[n, s] : steps) {
        if (std::strcmp(n, name) == 0)
            return s;
    }
    return std::nullopt;
}

// The finisher stops at `step` of the first file whose path holds `only` (any if empty),
// once the main thread has handed on all its bytes.
void stopAt(Recorder &rec, RecordingFinisher::Step step, const QString &only)
{
    rec.setFinishStepObserver([step, only](RecordingFinisher::Step s, const QString &path) {
        if (s != step || (!only.isEmpty() && !path.contains(only)))
            return;
        while (!g_fed.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        readyAndWait();
    });
}

int record(
        const QString &folder, const QString &mediaFile, const QByteArray &type, const char *point)
{
    QFile in(mediaFile);
    if (!in.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray media = in.readAll();
    const bool writing = std::strcmp(point, "writing") == 0;
    const std::optional<RecordingFinisher::Step> step = stepNamed(point);
    if (!writing && !step)
        return 2;

    qint64 clockMs = 0;
    Recorder rec;
    rec.setClock([&clockMs] { return clockMs; });
    rec.setDropShortTitles(true);
    if (step)
        stopAt(rec, *step, u"Lied A"_s);
    rec.setFolder(folder);
    rec.streamStarting(
            1, { u"Testradio"_s, u"https://radio.example/"_s, u"http://127.0.0.1:8000/live"_s });
    rec.onHeaderLine("Content-Type: " + type, 1);
    rec.setActive(true);
    const auto feed = [&rec](const QByteArray &bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += 4096)
            rec.onData(bytes.constData() + at, qMin<qsizetype>(4096, bytes.size() - at), 1);
    };
    const QDate day(2026, 3, 14);
    rec.newTitle(u"Künstler - Lied A"_s, QDateTime(day, QTime(10, 0, 0)), 1);
    feed(media.left(200'003));
    clockMs += 61'000; // a title that is kept
    rec.newTitle(u"Kurz"_s, QDateTime(day, QTime(10, 1, 1)), 1);
    feed(media.mid(200'003, 20'000));
    rec.setActive(false);
    rec.setActive(true);
    feed(media.mid(220'003, 20'000));
    clockMs += 5'000;
    rec.newTitle(u"Künstler - Lied B"_s, QDateTime(day, QTime(10, 1, 6)), 1);
    feed(media.mid(240'003, 60'001));
    g_fed.store(true);
    if (writing) {
        rec.waitForFinishedFiles();
        readyAndWait();
    }
    for (;;)
        ::pause();
}

int recover(const QString &folder, const char *point)
{
    const std::optional<RecordingFinisher::Step> step = stepNamed(point);
    if (!step)
        return 2;
    g_fed.store(true);
    Recorder rec;
    stopAt(rec, *step, QString());
    rec.setFolder(folder);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "record") == 0)
        return record(
                QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), argv[4], argv[5]);
    if (argc == 4 && std::strcmp(argv[1], "recover") == 0)
        return recover(QString::fromLocal8Bit(argv[2]), argv[3]);
    std::fprintf(stderr,
            "usage: recording_child record <folder> <media> <type> <point>\n"
            "       recording_child recover <folder> <point>\n");
    return 2;
}
