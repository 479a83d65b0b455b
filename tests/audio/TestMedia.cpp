/*
 * Builds test audio by running ffmpeg on a lavfi source and caching the encoded file in the test
 * media directory, so later calls just read the bytes back. Each tone helper builds a stereo sine
 * expression and a file name from its parameters, so each distinct tone is encoded only once.
 */
#include "TestMedia.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace test {

std::string mediaPath(const std::string &name)
{
    return std::string(KESTRUNE_TEST_MEDIA_DIR) + "/" + name;
}

static std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string generatedMedia(const std::string &name, const std::string &source, const std::string &codecArgs)
{
    const std::string path = mediaPath(name);
    // An existing file is reused as is, so changed codec arguments for the same name take effect
    // only after the cached file is deleted.
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(KESTRUNE_TEST_MEDIA_DIR);
        // Written aside and renamed, so that parallel test processes never see half a file.
        const std::string tmp = path + ".tmp" + std::to_string(::getpid());
        // The source and output path are wrapped in single quotes for the shell.
        const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" + source + "' "
            + codecArgs + " '" + tmp + "'";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("ffmpeg failed: " + cmd);
        // Rename only happens after ffmpeg succeeded; on failure the exception leaves the
        // temporary file behind.
        std::filesystem::rename(tmp, path);
    }
    return readAll(path);
}

static std::string sine(int freq, double seconds, double amplitude)
{
    std::ostringstream s;
    // For 440 Hz, 1 s, 0.5 this gives
    // "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=1", the same wave on both
    // channels at 44100 Hz.
    s << "aevalsrc=" << amplitude << "*sin(2*PI*" << freq << "*t)|" << amplitude << "*sin(2*PI*" << freq
      << "*t):s=44100:d=" << seconds;
    return s.str();
}

static std::string key(int freq, double seconds, double amplitude)
{
    std::ostringstream s;
    // The same arguments give "440_1_0.5", which is what keeps different tones in different cache
    // files.
    s << freq << "_" << seconds << "_" << amplitude;
    return s.str();
}

std::string toneMp3(int freq, double seconds, double amplitude)
{
    return generatedMedia("tone_" + key(freq, seconds, amplitude) + ".mp3", sine(freq, seconds, amplitude),
                          "-c:a libmp3lame -b:a 128k -f mp3");
}

std::string toneAac(int freq, double seconds)
{
    return generatedMedia("tone_" + key(freq, seconds, 0.5) + ".aac", sine(freq, seconds, 0.5),
                          "-c:a aac -b:a 128k -f adts");
}

std::string toneOpus(int freq, double seconds, const std::string &artist, const std::string &title)
{
    // A hash of artist and title is added to the name so that differently tagged files never share
    // a cache entry.
    return generatedMedia("tone_" + key(freq, seconds, 0.5) + "_" + std::to_string(std::hash<std::string>()(artist + title)) + ".opus",
                          sine(freq, seconds, 0.5),
                          "-c:a libopus -b:a 96k -metadata artist='" + artist + "' -metadata title='" + title + "' -f ogg");
}

std::string toneVorbis(int freq, double seconds)
{
    return generatedMedia("tone_" + key(freq, seconds, 0.5) + ".ogg", sine(freq, seconds, 0.5),
                          "-c:a libvorbis -q:a 3 -f ogg");
}

std::string toneFlac(int freq, double seconds)
{
    return generatedMedia("tone_" + key(freq, seconds, 0.5) + ".flac", sine(freq, seconds, 0.5), "-c:a flac -f flac");
}

int envMs(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    // An unset or empty variable gives the fallback; non-numeric text gives 0.
    return v && *v ? std::atoi(v) : fallback;
}

} // namespace test
