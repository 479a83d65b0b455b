#include "AvInput.h"

#include "Log.h"

#include <QString>

namespace audio::detail {

namespace {
constexpr int kIoBufferBytes = 4096; // small: the first sound needs few bytes

QString avError(int rc)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, buf, sizeof buf);
    return QString::fromUtf8(buf);
}
} // namespace

AvInput::AvInput()
    : pkt(av_packet_alloc())
    , frame(av_frame_alloc())
{
}

AvInput::~AvInput()
{
    close();
    av_packet_free(&pkt);
    av_frame_free(&frame);
}

void AvInput::close()
{
    avcodec_free_context(&codec);
    if (fmt)
        avformat_close_input(&fmt);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    swr_free(&swr);
    av_channel_layout_uninit(&inLayout);
    inRate = 0;
    inFormat = -1;
    streamIndex = -1;
}

bool AvInput::open(void *opaque, ReadFn read, const AVInputFormat *format)
{
    auto *buf = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    io = avio_alloc_context(buf, kIoBufferBytes, 0, opaque, read, nullptr, nullptr);
    fmt = avformat_alloc_context();
    if (!io || !fmt)
        return false;
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "formatprobesize", "65536", 0);
    av_dict_set(&opts, "probesize", "65536", 0);
    // No seek index: live streams never seek, and libavformat's generic index takes an
    // entry per MP3 frame (about 0.9 KB a second, up to 1 MiB per stream). With no room
    // allowed it keeps one or two entries.
    av_dict_set(&opts, "indexmem", "0", 0);
    const int rc = avformat_open_input(&fmt, "", format, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        qCDebug(lcAudio) << "cannot open input:" << avError(rc);
        return false;
    }
    // The first audio stream whose codec is known. No avformat_find_stream_info(): it
    // would read up to the probe size before the first sound; the decoder learns the
    // rest from the first frames.
    const AVCodec *decoder = nullptr;
    const auto pick = [&] {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVCodecParameters *par = fmt->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
                decoder = avcodec_find_decoder(par->codec_id);
                if (decoder) {
                    streamIndex = int(i);
                    return true;
                }
            }
        }
        return false;
    };
    if (!pick() && (avformat_find_stream_info(fmt, nullptr) < 0 || !pick()))
        return false;
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, fmt->streams[streamIndex]->codecpar) < 0)
        return false;
    const int orc = avcodec_open2(codec, decoder, nullptr);
    if (orc < 0) {
        qCDebug(lcAudio) << "cannot open decoder:" << avError(orc);
        return false;
    }
    qCDebug(lcAudio) << "decoding" << decoder->name << "from" << fmt->iformat->name;
    return true;
}

} // namespace audio::detail
