// Plays a local 128 kbit/s MP3 stream and an AAC one to the sound server's null sink
// and prints, beside ffplay and the decoding floor (ffmpeg -f null) on the same
// stream: CPU per second of audio, peak memory, and the time from the create call
// to the first sound on the sink's monitor. Medians of the runs.
//
// Needs PULSE_SERVER pointing at a sound server whose default sink is a null sink
// (bench/audio/run.sh starts one). Usage: kestrune_audio_bench [seconds] [runs]

#include "Audio.h"
#include "BenchSupport.h"
#include "ProcessExit.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


namespace {

using namespace bench;

Figures runEngine(const std::string &url, double seconds)
{
    Figures f;
    FirstSound watch;
    audio::Init(-1, 44100, 0);
    audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 9000);
    audio::SetConfig(audio::CONFIG_NET_PREBUF, 0);
    watch.arm();
    const auto start = Clock::now();
    const audio::HSTREAM h = audio::StreamCreateURL(url.c_str(), 0, 0x940000, nullptr, nullptr);
    if (!h) {
        std::fprintf(stderr, "create failed: %d\n", audio::ErrorGetCode());
        audio::Free();
        return f;
    }
    f.created = std::chrono::duration<double>(Clock::now() - start).count();
    audio::ChannelPlay(h, false);
    f.firstAudio = watch.waitFrom(start);
    watch.stop();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // settle after the burst
    const double cpu0 = cpuSecondsOf(::getpid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    f.cpuShare = (cpuSecondsOf(::getpid()) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
    // From the stop to silence on the monitor: what the server still held must not be heard.
    FirstSound tail;
    tail.arm();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopAt = Clock::now();
    audio::ChannelStop(h);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    f.stopToSilence = tail.heard() ? tail.lastSoundAfter(stopAt) : -1.0;
    tail.stop();
    audio::StreamFree(h);
    audio::Free();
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
    struct Case { const char *name; const char *file; const char *codec; const char *type; };
    const Case cases[] = {
        {"MP3 128 kbit/s", "bench.mp3", "-c:a libmp3lame -b:a 128k -f mp3", "audio/mpeg"},
        {"AAC 128 kbit/s", "bench.aac", "-c:a aac -b:a 128k -f adts", "audio/aac"},
    };
    // The servers fork before Qt or any thread starts.
    std::vector<Server> servers;
    for (const auto &c : cases) {
        const std::string path = media + "/" + c.file;
        if (!makeMedia(path, c.codec))
            return 1;
        static std::vector<std::string> bodies; // outlive the fork
        bodies.push_back(readFile(path));
        servers.push_back(startServer(bodies.back(), c.type, 128));
    }
    QCoreApplication app(argc, argv);

    std::printf("Each figure the median of %d runs; CPU over %.0f s of steady playing (floor: ffmpeg -t 20 "
                "-f null, whole run).\n", runs, seconds);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string url = "http://127.0.0.1:" + std::to_string(servers[i].port) + "/";
        std::vector<Figures> ours, ffplay, floor;
        for (int r = 0; r < runs; ++r) {
            ours.push_back(runEngine(url, seconds));
            ffplay.push_back(runFfplay(url, seconds));
            floor.push_back(runFloor(url));
        }
        const Figures o = medianOf(ours), p = medianOf(ffplay), fl = medianOf(floor);
        std::printf("\n%s\n", cases[i].name);
        std::printf("  %-28s %10s %10s %10s\n", "", "kestrune", "ffplay", "floor");
        std::printf("  %-28s %10.3f %10s %10s\n", "StreamCreateURL returned (s)", o.created, "-", "-");
        std::printf("  %-28s %10.3f %10.3f %10s\n", "first audio (s)", o.firstAudio, p.firstAudio, "-");
        std::printf("  %-28s %10.3f %10s %10s\n", "stop to silence (s)", o.stopToSilence, "-", "-");
        std::printf("  %-28s %9.2f%% %9.2f%% %9.2f%%\n", "CPU, share of one core", 100 * o.cpuShare,
                    100 * p.cpuShare, 100 * fl.cpuShare);
        std::printf("  %-28s %10.1f %10.1f %10.1f\n", "peak memory (MiB)", o.peakMiB, p.peakMiB, fl.peakMiB);
        std::printf("  ratios: CPU kestrune/floor %.2f, kestrune/ffplay %.2f; first audio kestrune/ffplay %.2f; "
                    "memory kestrune/ffplay %.2f\n",
                    o.cpuShare / fl.cpuShare, o.cpuShare / p.cpuShare, o.firstAudio / p.firstAudio,
                    o.peakMiB / p.peakMiB);
        std::fflush(stdout);
    }
    for (auto &s : servers)
        stopServer(s);
    audio::ExitProcess(0); // as the program ends: see ProcessExit.h
}
