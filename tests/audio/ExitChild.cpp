// A child process of the exit test: starts the sound output and a stream, plays until
// the stream's sound flows, frees the stream and the output, some cycles in a row, and
// ends at once after the last Free, the way every program that used the engine ends.
//
// Usage: audio_exit_child URL CYCLES [--return]
// --return ends by returning from main instead (static destructors run), to see by
// hand what ExitProcess guards against. Exit codes: 0 clean, 2 bad arguments, 3 no
// output, 4 no stream, 5 no sound.

#include "Audio.h"
#include "ProcessExit.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool soundFlows(audio::HSTREAM h)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        const audio::DWORD level = audio::ChannelGetLevel(h);
        if (level != audio::DWORD(-1) && level != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const char *url = argv[1];
    const int cycles = std::atoi(argv[2]);
    for (int i = 0; i < cycles; ++i) {
        if (!audio::Init(audio::DEVICE_DEFAULT, 44100, 0)) {
            std::fprintf(stderr, "Init: error %d\n", audio::ErrorGetCode());
            return 3;
        }
        audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 5000);
        audio::SetProxy(nullptr);
        const audio::HSTREAM h =
                audio::StreamCreateURL(url, 0, audio::STREAM_BLOCK, nullptr, nullptr);
        if (!h) {
            std::fprintf(stderr, "StreamCreateURL: error %d\n", audio::ErrorGetCode());
            audio::Free();
            return 4;
        }
        audio::ChannelPlay(h, false);
        const bool sounded = soundFlows(h);
        if (i % 2 == 1)
            audio::StreamFree(h); // otherwise Free frees it
        audio::Free();
        if (!sounded)
            return 5;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool returnFromMain = argc > 3 && std::strcmp(argv[3], "--return") == 0;
    const int rc = run(argc, argv);
    if (returnFromMain)
        return rc;
    audio::ExitProcess(rc);
}
