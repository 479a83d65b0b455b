#include "HlsWriter.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test {

std::string liveSine(int freq)
{
    std::ostringstream s;
    s << "aevalsrc=0.5*sin(2*PI*" << freq << "*t)|0.5*sin(2*PI*" << freq << "*t):s=44100";
    return s.str();
}

HlsWriter::HlsWriter(const std::vector<HlsVariantSpec> &variants, double seconds)
{
    char tmpl[] = "/tmp/kestrune-hls.XXXXXX";
    if (!::mkdtemp(tmpl))
        return;
    m_dir = tmpl;
    std::vector<std::string> args = { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error" };
    for (const auto &v : variants) {
        std::filesystem::create_directories(m_dir + "/" + v.folder);
        args.insert(args.end(), { "-re", "-f", "lavfi" });
        if (seconds > 0)
            args.insert(args.end(), { "-t", std::to_string(seconds) });
        args.insert(args.end(), { "-i", v.source });
    }
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const auto &v = variants[i];
        const std::string out = m_dir + "/" + v.folder + "/";
        args.insert(args.end(), { "-map", std::to_string(i) + ":a" });
        std::istringstream codec(v.codec);
        for (std::string word; codec >> word;)
            args.push_back(word);
        args.insert(args.end(),
                { "-f", "hls", "-hls_time", "1", "-hls_list_size", "5", "-hls_flags",
                        "delete_segments+temp_file+omit_endlist" });
        if (v.fmp4)
            args.insert(args.end(),
                    { "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                            "-hls_segment_filename", out + "seg%d.m4s" });
        else
            args.insert(args.end(),
                    { "-hls_segment_type", "mpegts", "-hls_segment_filename", out + "seg%d.ts" });
        args.push_back(out + "live.m3u8");
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("ffmpeg", argv.data());
        ::_exit(127);
    }
}

HlsWriter::~HlsWriter()
{
    stop();
    if (!m_dir.empty())
        std::filesystem::remove_all(m_dir);
}

void HlsWriter::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

bool HlsWriter::waitForSegments(
        const std::string &folder, int segments, std::chrono::milliseconds limit) const
{
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        std::ifstream in(m_dir + "/" + folder + "/live.m3u8");
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.rfind("#EXTINF", 0) == 0;
        if (count >= segments)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

} // namespace test
