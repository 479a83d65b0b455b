// The player left running: the real main window (offscreen) plays a local 128 kbit/s
// MP3 station whose title changes every 10 s, with recording on (one file per title),
// for a given time. Every minute it samples its resident and private (anonymous) memory,
// the heap in use, its open files and its threads; at the end it prints the growth per hour
// (least squares over the samples after the first minute) against the goal: less than
// 1 MiB/h, no growth of files or threads.
//
// The station runs in a child process (its threads and sockets are not ours) and
// serves like Icecast: a burst, then real time. With --drop-every S it closes each
// connection after S seconds, so the soak also goes through reconnections.
//
//   bench/audio/run.sh --soak [minutes (10)] [--hour] [--drop-every S] [--no-sound]
#include "Audio.h"
#include "BenchSupport.h"
#include "MessageBox.h"
#include "Player.h"
#include "ProcessExit.h"
#include "StationDatabase.h"
#include "UserSettings.h"
#include "frmZarAridu.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using bench::Clock;

namespace {

constexpr std::size_t kMetaint = 8000; // half a second at 128 kbit/s
constexpr int kBlocksPerTitle = 20; // a title every 10 s

// One listener: the body round and round, a metadata block after every kMetaint bytes,
// a new title every 10 s of the station's clock, a 4 s burst, then real time; closed
// after `dropAfter` seconds when that is above 0.
void serveListener(int fd, const std::string &body, int dropAfter)
{
    bench::readRequestHead(fd);
    const std::string head =
            "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name:Soak\r\nicy-br:128\r\n"
            "icy-metaint:"
            + std::to_string(kMetaint) + "\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const auto start = Clock::now();
    auto next = start;
    std::size_t pos = 0;
    for (int i = 0;; ++i) {
        std::string out;
        while (out.size() < kMetaint) {
            const std::size_t take = std::min(kMetaint - out.size(), body.size() - pos);
            out.append(body, pos, take);
            pos = (pos + take) % body.size();
        }
        // The title changes with the station's clock, not with the listener.
        const long n =
                long(std::chrono::duration<double>(Clock::now().time_since_epoch()).count() * 2)
                / kBlocksPerTitle;
        out += bench::icyBlock("StreamTitle='Interpret " + std::to_string(n % 100000)
                + " - Titel Nr. " + std::to_string(n % 100000) + "';StreamUrl='';");
        if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) <= 0)
            break;
        if (i >= 8)
            next += std::chrono::milliseconds(500);
        std::this_thread::sleep_until(next);
        if (dropAfter > 0 && Clock::now() - start > std::chrono::seconds(dropAfter))
            break;
    }
    ::close(fd);
}

bench::Server startStation(const std::string &body, int dropAfter)
{
    bench::Server s;
    const int fd = bench::listenLoopback(&s.port);
    s.pid = ::fork();
    if (s.pid == 0) {
        for (;;) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c >= 0)
                std::thread(serveListener, c, std::cref(body), dropAfter).detach();
        }
    }
    ::close(fd);
    return s;
}

struct Sample {
    double minute = 0;
    double residentMiB = 0;
    double privateMiB = 0;
    double heapMiB = 0;
    int files = 0;
    int threads = 0;
};

double statusKiB(const char *key, const char *file = "/proc/self/status")
{
    std::ifstream in(file);
    std::string line;
    double sum = 0;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            sum += std::atof(line.c_str() + line.find(':') + 1);
    }
    return sum;
}

int countEntries(const char *dir)
{
    int n = 0;
    if (DIR *d = ::opendir(dir)) {
        while (const dirent *e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n - 1; // the directory being read
}

Sample sample(double minute)
{
    Sample s;
    s.minute = minute;
    s.residentMiB = statusKiB("VmRSS:") / 1024.0;
    // Anonymous memory: what only this process holds and the kernel cannot drop (private
    // clean pages of libraries come and go with the machine's memory pressure).
    s.privateMiB = statusKiB("RssAnon:") / 1024.0;
    const struct mallinfo2 m = mallinfo2();
    s.heapMiB = double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
    s.files = countEntries("/proc/self/fd");
    s.threads = int(statusKiB("Threads:"));
    return s;
}

// Least-squares slope of y over the samples' minutes, per hour.
double perHour(const std::vector<Sample> &samples, double Sample::*field)
{
    const double n = double(samples.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &s : samples) {
        sx += s.minute;
        sy += s.*field;
        sxx += s.minute * s.minute;
        sxy += s.minute * (s.*field);
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d * 60.0 : 0.0;
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    int minutes = 10;
    int dropEvery = 0;
    int device = audio::DEVICE_DEFAULT;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hour") == 0)
            minutes = 60;
        else if (std::strcmp(argv[i], "--drop-every") == 0 && i + 1 < argc)
            dropEvery = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-sound") == 0)
            device = audio::DEVICE_NOSOUND;
        else if (std::atoi(argv[i]) > 0)
            minutes = std::atoi(argv[i]);
    }
    const std::string media = "/tmp/kestrune-bench/soak.mp3";
    if (std::system("mkdir -p /tmp/kestrune-bench") != 0
            || !bench::makeMedia(media, "-c:a libmp3lame -b:a 128k -f mp3", 60))
        return 1;
    // Before any thread or Qt starts: it forks.
    bench::Server station = startStation(bench::readFile(media), dropEvery);
    const QString url = u"http://127.0.0.1:%1/"_s.arg(station.port);
    std::printf("soak: %d min, a new title every %d s, recording on%s, %s\n", minutes,
            int(kMetaint * kBlocksPerTitle / 16000),
            dropEvery > 0 ? qPrintable(u", connection dropped every %1 s"_s.arg(dropEvery)) : "",
            device == audio::DEVICE_NOSOUND ? "no sound device" : "to the sound server");

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    new QApplication(argc, argv); // never destroyed: the process ends through ExitProcess
    MessageBox::setHandler([](const MessageBox::Request &r) {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return MessageBox::kOk;
    });
    auto *root = new QTemporaryDir;
    QDir(root->path()).mkpath(u"bin"_s);
    QDir(root->path()).mkpath(u"docs"_s);
    QFile::copy(QStringLiteral(KESTRUNE_DEFAULT_DB), root->filePath(u"bin/listdefault.ksl"_s));
    auto *store = new QSettings(root->filePath(u"s.conf"_s), QSettings::IniFormat);
    store->setValue(u"Allgemein/AktNr"_s, u"1"_s);
    auto *settings = new UserSettings(*store);
    auto *window = new frmZarAridu(*settings);
    StartupEnvironment env { root->filePath(u"bin"_s), root->filePath(u"docs"_s), u"/usr/lib"_s,
        u"https://kestrune.example"_s };
    env.audioDevice = device;
    env.listCheckDelayMs = -1;
    int rc = 1;
    if (window->Form_Load(env)) {
        StationDatabase(window->paths().DbPath)
                .updateStation(1, { { StationDatabase::Field::SenderUrl, url } });
        window->LoadStation(1);
        window->show();
        int titles = 0;
        QString lastTitle;
        auto *poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (window->lblSong()->text() != lastTitle) {
                lastTitle = window->lblSong()->text();
                titles += !lastTitle.isEmpty();
            }
        });
        poll->start(100);
        window->MyButton2_Click();
        const auto started = Clock::now();
        while (audio::ChannelIsActive(window->player()->PlayChannel()) != audio::ACTIVE_PLAYING
                && Clock::now() - started < std::chrono::seconds(10))
            runEventLoop(50);
        window->btnRecord()->click();

        const QDir recordings(window->paths().RecordFolder);
        std::vector<Sample> samples;
        std::printf("minute  resident MiB  private MiB  heap MiB  files  threads  titles  "
                    "recordings\n");
        const auto t0 = Clock::now();
        for (int minute = 0; minute <= minutes; ++minute) {
            while (Clock::now() - t0 < std::chrono::minutes(minute))
                runEventLoop(100);
            const Sample s = sample(minute);
            samples.push_back(s);
            std::printf("%6d  %12.2f  %11.2f  %8.2f  %5d  %7d  %6d  %10lld\n", minute,
                    s.residentMiB, s.privateMiB, s.heapMiB, s.files, s.threads, titles,
                    qlonglong(recordings.entryList(QDir::Files).size()));
            std::fflush(stdout);
        }
        const bool played =
                audio::ChannelIsActive(window->player()->PlayChannel()) == audio::ACTIVE_PLAYING;
        // The first minute warms up (caches, the sound server's buffers, the first files).
        const std::vector<Sample> steady(
                samples.begin() + (samples.size() > 2 ? 1 : 0), samples.end());
        const double resident = perHour(steady, &Sample::residentMiB);
        const double priv = perHour(steady, &Sample::privateMiB);
        const double heap = perHour(steady, &Sample::heapMiB);
        const int files = steady.back().files - steady.front().files;
        const int threads = steady.back().threads - steady.front().threads;
        std::printf("growth per hour (least squares over minutes %g to %g): resident %+.2f MiB/h, "
                    "private %+.2f MiB/h, heap %+.2f MiB/h; open files %+d, threads %+d\n",
                steady.front().minute, steady.back().minute, resident, priv, heap, files, threads);
        const bool met = resident < 1.0 && priv < 1.0 && files <= 0 && threads <= 0 && played;
        std::printf("goal: less than 1 MiB/h resident and private, no growth of open files or "
                    "threads%s: %s\n",
                played ? "" : " (and still playing: it was not)", met ? "met" : "NOT met");
        rc = met ? 0 : 2;
    } else {
        std::fprintf(stderr, "start-up failed\n");
    }
    bench::stopServer(station);
    root->remove();
    audio::ExitProcess(rc);
}
