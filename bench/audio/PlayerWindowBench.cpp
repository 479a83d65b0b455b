// The player as a user meets it: the real main window (offscreen) plays a local
// 128 kbit/s MP3 station for a while to the null sink. Prints the program's CPU per
// second of audio (everything the process does: GUI, meter, engine), its peak
// memory, and the time from the click on play to the first sound on the sink's
// monitor, beside ffplay playing the same station in the same run.
//
// The station serves like a local Icecast: a 64 KiB burst, then real time. The
// player starts only once more than 65 % of its 5-second buffer is filled, so its
// first sound waits for that share of the buffer, however fast the server's burst.
//
// Needs PULSE_SERVER with a null sink as default (bench/audio/run.sh starts one):
//   bench/audio/run.sh --player [seconds] [runs]
#include "BenchSupport.h"
#include "MessageBox.h"
#include "ProcessExit.h"
#include "StationDatabase.h"
#include "UserSettings.h"
#include "frmZarAridu.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace bench;

namespace {

// Runs the event loop as the program does (QTest::qWait would add wake-ups of its own).
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

Figures runWindow(const QString &url, double seconds)
{
    Figures f;
    QTemporaryDir root;
    QDir(root.path()).mkpath(u"bin"_s);
    QDir(root.path()).mkpath(u"docs"_s);
    QFile::copy(QStringLiteral(KESTRUNE_DEFAULT_DB), root.filePath(u"bin/listdefault.ksl"_s));
    QSettings store(root.filePath(u"s.conf"_s), QSettings::IniFormat);
    store.setValue(u"Allgemein/AktNr"_s, u"1"_s);
    UserSettings settings(store);
    FirstSound watch;
    {
        frmZarAridu window(settings);
        if (!window.Form_Load({ root.filePath(u"bin"_s), root.filePath(u"docs"_s), u"/usr/lib"_s,
                    u"https://kestrune.example"_s })) {
            std::fprintf(stderr, "start-up failed\n");
            return f;
        }
        StationDatabase(window.paths().DbPath)
                .updateStation(1, { { StationDatabase::Field::SenderUrl, url } });
        window.LoadStation(1);
        window.show();
        QTest::qWait(300); // the first paint and the start-up's own work are not the player's
        watch.arm();
        const auto start = Clock::now();
        window.MyButton2_Click();
        while (!watch.heard() && Clock::now() - start < std::chrono::seconds(15))
            QTest::qWait(1);
        f.firstAudio = watch.waitFrom(start, 0.0);
        watch.stop();
        runEventLoop(1000); // settle after the burst
        const double cpu0 = cpuSecondsOf(::getpid());
        const auto t0 = Clock::now();
        runEventLoop(int(seconds * 1000));
        f.cpuShare = (cpuSecondsOf(::getpid()) - cpu0)
                / std::chrono::duration<double>(Clock::now() - t0).count();
        window.close();
    }
    f.peakMiB = peakMiBOfSelf();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string media = argc > 3 ? argv[3] : "/tmp/kestrune-bench";
    std::system(("mkdir -p " + media).c_str());
    const std::string path = media + "/bench.mp3";
    if (!makeMedia(path, "-c:a libmp3lame -b:a 128k -f mp3"))
        return 1;
    static const std::string body = readFile(path); // outlives the fork
    Server server = startServer(body, "audio/mpeg", 128); // before Qt starts any thread

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) // as the program starts (main.cpp)
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    MessageBox::setHandler([](const MessageBox::Request &r) {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return MessageBox::kOk;
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    std::vector<Figures> ours, ffplay;
    for (int r = 0; r < runs; ++r) {
        ours.push_back(runWindow(QString::fromStdString(url), seconds));
        ffplay.push_back(runFfplay(url, seconds));
    }
    stopServer(server);
    const Figures o = medianOf(ours), p = medianOf(ffplay);
    std::printf("Player in the main window, MP3 128 kbit/s, server burst 64 KiB; median of %d "
                "runs, CPU over "
                "%.0f s of steady playing\n",
            runs, seconds);
    std::printf("  %-34s %10s %10s\n", "", "kestrune", "ffplay");
    std::printf("  %-34s %10.3f %10.3f\n", "click/start to first sound (s)", o.firstAudio,
            p.firstAudio);
    std::printf("  %-34s %9.2f%% %9.2f%%\n", "CPU, share of one core", 100 * o.cpuShare,
            100 * p.cpuShare);
    std::printf("  %-34s %10.1f %10.1f\n", "peak memory (MiB)", o.peakMiB, p.peakMiB);
    std::printf("  ratios kestrune/ffplay: CPU %.2f, first sound %.2f, memory %.2f\n",
            o.cpuShare / p.cpuShare, o.firstAudio / p.firstAudio, o.peakMiB / p.peakMiB);
    MessageBox::setHandler({});
    audio::ExitProcess(0); // as the program ends: see ProcessExit.h
}
