#pragma once
// FFmpeg's side of one decoding attempt: libavformat reading through custom I/O, the
// decoder of the first audio stream, and the resampler with what it was set up for.
// Used by one thread at a time (the stream's decoder thread).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <cstdint>

namespace audio::detail {

struct AvInput {
    using ReadFn = int (*)(void *opaque, std::uint8_t *buf, int size);

    AvInput();
    ~AvInput();
    AvInput(const AvInput &) = delete;
    AvInput &operator=(const AvInput &) = delete;

    // Opens the input read by `read` with the demuxer `format` (null: probed) and the
    // decoder of its first audio stream whose codec is known. False on failure; close()
    // before trying again.
    bool open(void *opaque, ReadFn read, const AVInputFormat *format);
    void close();

    AVIOContext *io = nullptr;
    AVFormatContext *fmt = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    int streamIndex = -1;
    // What swr was set up for.
    int inRate = 0;
    int inFormat = -1;
    AVChannelLayout inLayout {};
};

} // namespace audio::detail
