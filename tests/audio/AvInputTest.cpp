// The engine's FFmpeg input over a long stream: reading it keeps no index that grows
// with every frame. Live streams never seek, yet libavformat's generic index took an
// entry per MP3 frame (about 0.9 KB a second, up to 1 MiB per stream).

#include "AvInput.h"
#include "IcyProtocol.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace audio::detail;

namespace {

struct Memory {
    std::string data;
    std::size_t pos = 0;

    static int read(void *opaque, std::uint8_t *buf, int size)
    {
        auto *m = static_cast<Memory *>(opaque);
        const std::size_t n = std::min(std::size_t(size), m->data.size() - m->pos);
        if (n == 0)
            return AVERROR_EOF;
        std::memcpy(buf, m->data.data() + m->pos, n);
        m->pos += n;
        return int(n);
    }
};

} // namespace

TEST(AvInputTest, ReadingAnMp3StreamKeepsNoGrowingIndex)
{
    av_log_set_level(AV_LOG_ERROR);
    Memory memory { test::toneMp3(440, 60.0) };
    AvInput av;
    ASSERT_TRUE(av.open(&memory, &Memory::read, av_find_input_format(demuxerName(BodyKind::Mp3))));
    int packets = 0;
    while (av_read_frame(av.fmt, av.pkt) >= 0) {
        if (av.pkt->stream_index == av.streamIndex)
            ++packets;
        av_packet_unref(av.pkt);
    }
    EXPECT_GT(packets, 2000); // 38 frames a second: the whole minute was read
    EXPECT_LT(avformat_index_get_entries_count(av.fmt->streams[av.streamIndex]), 64);
}
