#pragma once
// Test sound made at test time by the ffmpeg command, cached in the build tree.

#include <string>

namespace test {

// Encodes `source` (an ffmpeg lavfi source, e.g. "sine=frequency=440:duration=1")
// with `codecArgs` ("-c:a libmp3lame -b:a 128k -f mp3") into the file `name` once,
// and returns the file's bytes.
std::string generatedMedia(const std::string &name, const std::string &source, const std::string &codecArgs);
std::string mediaPath(const std::string &name);

// Common cases: a stereo sine of `freq` Hz lasting `seconds`.
std::string toneMp3(int freq, double seconds, double amplitude = 0.5);
std::string toneAac(int freq, double seconds);
std::string toneOpus(int freq, double seconds, const std::string &artist, const std::string &title);
std::string toneVorbis(int freq, double seconds);
std::string toneFlac(int freq, double seconds);

// A value from the environment in ms, or the fallback (short time-outs for tests).
int envMs(const char *name, int fallback);

} // namespace test
