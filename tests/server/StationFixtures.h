#pragma once
// A catalogue of misbehaving and well-behaved stations on 127.0.0.1 for the station
// check: each route is one kind of station the check meets in the wild.

#include "../audio/FixtureServer.h"

#include <atomic>
#include <string>

namespace test {

struct StationFixtures {
    // Media made once by the ffmpeg command (TestMedia): MP3 at 128 and 64 kbit/s, and
    // an MPEG-TS segment of AAC for HLS.
    StationFixtures();

    FixtureServer server;
    std::string mp3_128, mp3_64, tsAac;
    // While false, /comeback is dead (404); from true on it plays.
    std::atomic<bool> comebackPlays = false;

    std::string url(const std::string &path) const { return server.url(path); }
};

// An ICY answer with a name and a rate, then the audio.
std::string icyAnswer(const std::string &name, int kbps, const std::string &audio);

} // namespace test
