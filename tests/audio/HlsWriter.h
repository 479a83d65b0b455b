#pragma once
// ffmpeg writing live HLS into a temporary folder in real time: 1-second segments and a
// sliding playlist of five (older segments are deleted), one subfolder per variant.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test {

struct HlsVariantSpec {
    std::string folder; // below the writer's folder; holds live.m3u8 and the segments
    std::string source; // an ffmpeg lavfi source
    std::string codec; // "-c:a aac -b:a 128k"
    bool fmp4 = false; // fragmented MP4 segments (init.mp4, segN.m4s) instead of MPEG-TS (segN.ts)
};

// An amplitude-0.5 stereo sine of `freq` Hz without end, as a lavfi source.
std::string liveSine(int freq);

class HlsWriter {
public:
    // Writes every variant; `seconds` > 0 ends the input after that long, and the playlists
    // then stay as they are (no end tag): they stop growing.
    HlsWriter(const std::vector<HlsVariantSpec> &variants, double seconds = 0);
    ~HlsWriter();
    HlsWriter(const HlsWriter &) = delete;
    HlsWriter &operator=(const HlsWriter &) = delete;

    const std::string &dir() const { return m_dir; }
    // Bounded wait until folder/live.m3u8 lists at least `segments` segments.
    bool waitForSegments(const std::string &folder, int segments,
            std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Ends ffmpeg (the playlists stop growing) and waits for it.
    void stop();

private:
    std::string m_dir;
    pid_t m_pid = -1;
};

} // namespace test
