// A station whose title changes often, played for many titles: shows whether memory
// grows per title or per second of play. A local ICY station (in this process, 128
// kbit/s in real time after a 3-second burst) sends a new title every few metadata
// blocks; the engine plays it on the no-sound device (or the sound server, --sound):
//   engine: a download procedure and a META sync that reads the title, as the player does;
//   window: the real main window (offscreen), its player and recorder (recording off).
// Prints the heap in use (malloc's count) and the private memory every 10 s, and the
// growth per title and per second after a warm-up. It ends without freeing anything,
// so under heaptrack what the stream and the window still hold shows up as "leaked":
//   bench/audio/run.sh --titles window 600
//   heaptrack build/kestrune_title_soak engine 2000
// Usage: kestrune_title_soak engine|window [titles (600)] [metaint (800)]
//                            [metadata blocks per title (1)] [--sound]
// 800 bytes at 128 kbit/s are 50 ms; "8000 10" gives a title every 5 s.
#include "Audio.h"
#include "BenchSupport.h"
#include "MessageBox.h"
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

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_titlesSent { 0 };

// The station: serves `body` round and round in real time, a metadata block after
// every `metaint` bytes, each with a new title.
void serve(int listenFd, const std::string &body, std::size_t metaint, int blocksPerTitle)
{
    for (;;) {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            return;
        std::thread([fd, &body, metaint, blocksPerTitle] {
            bench::readRequestHead(fd);
            const std::string head = "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name:Titles\r\n"
                                     "icy-br:128\r\nicy-metaint:"
                    + std::to_string(metaint) + "\r\n\r\n";
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            const double blockSeconds = double(metaint) / 16000.0;
            std::size_t pos = 0;
            auto next = Clock::now();
            for (int i = 0;; ++i) {
                std::string out;
                while (out.size() < metaint) {
                    const std::size_t take = std::min(metaint - out.size(), body.size() - pos);
                    out.append(body, pos, take);
                    pos = (pos + take) % body.size();
                }
                if (i % blocksPerTitle == 0) {
                    const int n = g_titlesSent.fetch_add(1) + 1;
                    out += bench::icyBlock("StreamTitle='Interpret " + std::to_string(n)
                            + " - Ein ziemlich langer Titel Nr. " + std::to_string(n)
                            + "';StreamUrl='';");
                } else {
                    out += '\0'; // no change
                }
                if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) <= 0)
                    break;
                // A first burst of about 3 s, then real time.
                if (i > 48000 / int(metaint))
                    next += std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(blockSeconds));
                std::this_thread::sleep_until(next);
            }
            ::close(fd);
        }).detach();
    }
}

int startStation(const std::string &body, std::size_t metaint, int blocksPerTitle)
{
    int port = 0;
    const int fd = bench::listenLoopback(&port);
    static std::string kept;
    kept = body;
    std::thread(serve, fd, std::cref(kept), metaint, blocksPerTitle).detach();
    return port;
}

double heapKiB()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1024.0;
}

double privateKiB() // Private_Clean + Private_Dirty
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    double kib = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Private_", 0) == 0)
            kib += std::atof(line.c_str() + line.find(':') + 1);
    }
    return kib;
}

// Titles seen by the program (engine: its META sync; window: the title label's changes).
std::atomic<int> g_titlesSeen { 0 };

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits for `titles` titles, printing the figures every 10 s; returns false when the
// titles stop coming.
bool soak(int titles, bool eventLoop)
{
    const int warmUp = std::min(100, titles / 5);
    double heap0 = 0, priv0 = 0;
    int seen0 = 0;
    auto t0 = Clock::now(), lastPrint = Clock::now(), lastChange = Clock::now();
    int lastSeen = 0;
    while (g_titlesSeen < titles) {
        if (eventLoop)
            runEventLoop(20);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int seen = g_titlesSeen;
        if (seen != lastSeen) {
            lastSeen = seen;
            lastChange = Clock::now();
        } else if (Clock::now() - lastChange > std::chrono::seconds(30)) {
            std::fprintf(stderr, "no new title for 30 s\n");
            return false;
        }
        if (!seen0 && seen >= warmUp) {
            seen0 = seen;
            heap0 = heapKiB();
            priv0 = privateKiB();
            t0 = Clock::now();
        }
        if (Clock::now() - lastPrint >= std::chrono::seconds(10)) {
            lastPrint = Clock::now();
            std::printf("%6d titles: heap %9.1f KiB, private %9.1f KiB\n", seen, heapKiB(),
                    privateKiB());
            std::fflush(stdout);
        }
    }
    const int n = g_titlesSeen - seen0;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const double heap = (heapKiB() - heap0) * 1024.0, priv = (privateKiB() - priv0) * 1024.0;
    std::printf("after %d warm-up titles, over %d titles in %.0f s: heap %+.0f B (%+.1f B/title, "
                "%+.1f B/s), "
                "private %+.0f KiB\n",
            seen0, n, s, heap, heap / n, heap / s, priv / 1024.0);
    return true;
}

void download(const void *, audio::DWORD, void *) { }

void metaSync(audio::HSYNC, audio::DWORD channel, audio::DWORD, void *)
{
    const char *meta = audio::ChannelGetTags(channel, audio::TAG_META);
    const std::string title = meta ? meta : "";
    if (!title.empty())
        ++g_titlesSeen;
}

int runEngine(const std::string &url, int titles, int device)
{
    if (!audio::Init(device, 44100, 0)) {
        std::fprintf(stderr, "Init: error %d\n", audio::ErrorGetCode());
        return 1;
    }
    audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 9000);
    audio::SetProxy(nullptr);
    const audio::HSTREAM h = audio::StreamCreateURL(url.c_str(), 0, 0x940000, &download, nullptr);
    if (!h) {
        std::fprintf(stderr, "StreamCreateURL: error %d\n", audio::ErrorGetCode());
        return 1;
    }
    audio::ChannelSetSync(h, audio::SYNC_META, 0, &metaSync, nullptr);
    audio::ChannelPlay(h, false);
    return soak(titles, false) ? 0 : 1;
}

int runWindow(const QString &url, int titles, int device)
{
    static QTemporaryDir root; // kept: the process ends without destructors
    QDir(root.path()).mkpath(u"bin"_s);
    QDir(root.path()).mkpath(u"docs"_s);
    QFile::copy(QStringLiteral(KESTRUNE_DEFAULT_DB), root.filePath(u"bin/listdefault.ksl"_s));
    auto *store = new QSettings(root.filePath(u"s.conf"_s), QSettings::IniFormat);
    store->setValue(u"Allgemein/AktNr"_s, u"1"_s);
    auto *settings = new UserSettings(*store);
    auto *window = new frmZarAridu(*settings);
    StartupEnvironment env { root.filePath(u"bin"_s), root.filePath(u"docs"_s), u"/usr/lib"_s,
        u"https://kestrune.example"_s };
    env.audioDevice = device;
    if (!window->Form_Load(env)) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    StationDatabase(window->paths().DbPath)
            .updateStation(1, { { StationDatabase::Field::SenderUrl, url } });
    window->LoadStation(1);
    window->show();
    QLabel *song = window->lblSong();
    auto *poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, [song, last = QString()]() mutable {
        if (song->text() != last) {
            last = song->text();
            if (!last.isEmpty())
                ++g_titlesSeen;
        }
    });
    poll->start(5);
    window->MyButton2_Click();
    return soak(titles, true) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "window";
    const int titles = argc > 2 ? std::atoi(argv[2]) : 600;
    const std::size_t metaint = argc > 3 ? std::size_t(std::atoi(argv[3])) : 800;
    const int blocksPerTitle = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    const int device = argc > 5 && std::strcmp(argv[5], "--sound") == 0 ? audio::DEVICE_DEFAULT
                                                                        : audio::DEVICE_NOSOUND;
    const std::string path = "/tmp/kestrune-bench/titles.mp3";
    const std::string cmd = "mkdir -p /tmp/kestrune-bench && (test -s " + path
            + " || ffmpeg -nostdin -loglevel error -y -f lavfi -i "
              "'sine=frequency=440:sample_rate=44100:duration=30'"
              " -ac 2 -c:a libmp3lame -b:a 128k -f mp3 "
            + path + ")";
    if (std::system(cmd.c_str()) != 0)
        return 1;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    const int port = startStation(body.str(), metaint, blocksPerTitle);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::printf("%s, a new title every %.0f ms, %d titles\n", mode.c_str(),
            1000.0 * double(metaint) * blocksPerTitle / 16000.0, titles);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    new QApplication(argc, argv); // never destroyed: see the end
    MessageBox::setHandler([](const MessageBox::Request &r) {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return MessageBox::kOk;
    });
    const int rc = mode == "engine" ? runEngine(url, titles, device)
                                    : runWindow(QString::fromStdString(url), titles, device);
    // Nothing is freed: what the stream and the window still hold is what grew.
    audio::ExitProcess(rc);
}
