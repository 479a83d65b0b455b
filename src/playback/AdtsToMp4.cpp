/*
 * Remuxes an ADTS AAC file into an MP4 container with libavformat. The input is opened with the
 * raw AAC demuxer; each whole frame gets sample-based timestamps and passes through the
 * aac_adtstoasc bitstream filter, and the ipod muxer writes the filtered packets. The output file
 * is opened and its header written only once the filter has produced its first packet, so the
 * track's decoder configuration can be taken from that packet's side data. Each libav object is
 * owned by a unique_ptr with a matching deleter, so every early return through fail releases what
 * was allocated so far.
 */
#include "AdtsToMp4.h"

#include <QFile>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

using namespace Qt::StringLiterals;

namespace {

// Deleters for the unique_ptrs below, each calling the matching libav release function. The output
// closer closes the file only when pb is set, because the file is opened only just before the
// header is written.
struct InputCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext *c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct BsfFree {
    void operator()(AVBSFContext *c) const { av_bsf_free(&c); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

// Turns a negative libav return code into readable text for the error messages.
QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The length an ADTS header gives its frame; 0 when the packet does not start with one.
int adtsFrameLength(const AVPacket *p)
{
    // Fewer than 7 bytes cannot hold the header, so such a packet gives 0.
    if (p->size < 7 || p->data[0] != 0xFF || (p->data[1] & 0xF6) != 0xF0)
        return 0;
    // The length is a 13-bit field spread over bytes 3 to 5: the two low bits of byte 3, all of
    // byte 4 and the three high bits of byte 5.
    return ((p->data[3] & 0x03) << 11) | (p->data[4] << 3) | (p->data[5] >> 5);
}

} // namespace

bool remuxAdtsToMp4(const QString &in, const QString &out, QString *error)
{
    // Every failure goes through here: the reason is stored only when the caller passed a place
    // for it, and the result is false.
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QByteArray inName = QFile::encodeName(in);
    const QByteArray outName = QFile::encodeName(out);

    AVFormatContext *rawIn = nullptr;
    // The demuxer is named explicitly, so the file is read as raw AAC without format probing.
    int rc = avformat_open_input(&rawIn, inName.constData(), av_find_input_format("aac"), nullptr);
    if (rc < 0)
        return fail(u"öffnen: "_s + avError(rc));
    const std::unique_ptr<AVFormatContext, InputCloser> ic(rawIn);
    if ((rc = avformat_find_stream_info(ic.get(), nullptr)) < 0)
        return fail(u"lesen: "_s + avError(rc));
    // Exactly one AAC stream is required; stream 0 is the only one used below.
    if (ic->nb_streams != 1 || ic->streams[0]->codecpar->codec_id != AV_CODEC_ID_AAC)
        return fail(u"kein AAC"_s);
    const AVStream *is = ic->streams[0];
    const int rate = is->codecpar->sample_rate;
    if (rate <= 0)
        return fail(u"keine Abtastrate"_s);
    // One tick is one sample: at 44100 Hz a tick is 1/44100 s, and a 1024-sample frame lasts 1024
    // ticks.
    const AVRational samples { 1, rate };

    AVBSFContext *rawBsf = nullptr;
    const AVBitStreamFilter *filter = av_bsf_get_by_name("aac_adtstoasc");
    if (!filter || av_bsf_alloc(filter, &rawBsf) < 0)
        return fail(u"aac_adtstoasc fehlt"_s);
    const std::unique_ptr<AVBSFContext, BsfFree> bsf(rawBsf);
    avcodec_parameters_copy(bsf->par_in, is->codecpar);
    bsf->time_base_in = samples;
    if ((rc = av_bsf_init(bsf.get())) < 0)
        return fail(u"Filter: "_s + avError(rc));

    AVFormatContext *rawOut = nullptr;
    if ((rc = avformat_alloc_output_context2(&rawOut, nullptr, "ipod", outName.constData())) < 0)
        return fail(u"Ausgabe: "_s + avError(rc));
    const std::unique_ptr<AVFormatContext, OutputCloser> oc(rawOut);
    AVStream *os = avformat_new_stream(oc.get(), nullptr);
    if (!os)
        return fail(u"Ausgabe: kein Speicher"_s);
    // The output stream takes the parameters the filter produces; the codec tag is cleared so the
    // muxer chooses its own.
    avcodec_parameters_copy(os->codecpar, bsf->par_out);
    os->codecpar->codec_tag = 0;
    os->time_base = samples;

    const std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    // The filter hands the AudioSpecificConfig on with its first frame; the muxer needs
    // it before the header is written, so the first filtered frames wait here.
    std::vector<std::unique_ptr<AVPacket, PacketFree>> waiting;
    bool headerWritten = false;
    std::int64_t frames = 0;

    // Drains every packet the filter has ready into waiting, then writes them. The header waits
    // until a packet exists or the stream is being flushed. Before the header is written, the
    // decoder configuration is copied from the first packet's new-extradata side data if the
    // stream has none yet. Returns 0 or a negative libav error.
    const auto writeFiltered = [&](bool flush) -> int {
        for (;;) {
            std::unique_ptr<AVPacket, PacketFree> f(av_packet_alloc());
            const int r = av_bsf_receive_packet(bsf.get(), f.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0)
                return r;
            waiting.push_back(std::move(f));
        }
        if (!headerWritten) {
            if (waiting.empty() && !flush)
                return 0;
            if (!os->codecpar->extradata && !waiting.empty()) {
                size_t size = 0;
                const uint8_t *side = av_packet_get_side_data(
                        waiting.front().get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
                if (side && size > 0) {
                    os->codecpar->extradata = static_cast<uint8_t *>(
                            av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
                    if (!os->codecpar->extradata)
                        return AVERROR(ENOMEM);
                    memcpy(os->codecpar->extradata, side, size);
                    os->codecpar->extradata_size = int(size);
                }
            }
            // The file is created only here, so a failure before the first filtered packet leaves
            // nothing on disk.
            int r = avio_open(&oc->pb, outName.constData(), AVIO_FLAG_WRITE);
            if (r < 0)
                return r;
            if ((r = avformat_write_header(oc.get(), nullptr)) < 0)
                return r;
            headerWritten = true;
        }
        for (auto &p : waiting) {
            p->stream_index = os->index;
            // avformat_write_header may change the stream's time base, so each packet is rescaled
            // from sample ticks to the one it chose.
            av_packet_rescale_ts(p.get(), samples, os->time_base);
            const int r = av_interleaved_write_frame(oc.get(), p.get());
            if (r < 0)
                return r;
        }
        waiting.clear();
        return 0;
    };

    while ((rc = av_read_frame(ic.get(), pkt.get())) >= 0) {
        const int length = adtsFrameLength(pkt.get());
        // Packets of another stream, packets without a valid header and packets whose header
        // claims more bytes than were read are dropped.
        if (pkt->stream_index != 0 || length == 0 || length > pkt->size) {
            av_packet_unref(pkt.get()); // the frame the end of the file cut off
            continue;
        }
        // An ADTS frame holds 1024 samples; the raw stream carries no times of its own.
        const int blocks = (pkt->data[6] & 0x03) + 1;
        // frames counts 1024-sample blocks, so after three single-block frames the next pts is
        // 3072; a two-block frame lasts 2048 ticks and advances frames by 2.
        pkt->pts = pkt->dts = frames * 1024;
        pkt->duration = 1024 * blocks;
        frames += blocks;
        rc = av_bsf_send_packet(bsf.get(), pkt.get());
        // The packet is unreferenced after sending so it can be reused for the next read.
        av_packet_unref(pkt.get());
        if (rc < 0 || (rc = writeFiltered(false)) < 0)
            return fail(u"umpacken: "_s + avError(rc));
    }
    // The loop ends on any negative code; only end of file means the input was read through.
    if (rc != AVERROR_EOF)
        return fail(u"lesen: "_s + avError(rc));
    if (frames == 0)
        return fail(u"keine AAC-Rahmen"_s);
    // A null packet tells the filter the input has ended; the flush pass then writes what it still
    // holds, and the header even if nothing is waiting.
    av_bsf_send_packet(bsf.get(), nullptr);
    if ((rc = writeFiltered(true)) < 0)
        return fail(u"umpacken: "_s + avError(rc));
    if ((rc = av_write_trailer(oc.get())) < 0)
        return fail(u"abschließen: "_s + avError(rc));
    return true;
}
