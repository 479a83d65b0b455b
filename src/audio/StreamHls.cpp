// The HLS thread of a stream, in place of the network thread: libavformat's HLS demuxer
// reads the playlist and its segments, every request through libcurl (CurlAvio.h), and
// the audio frames it yields go into the ring as an elementary stream (ADTS, MPEG audio,
// LATM, AC-3), which the decoder thread decodes like any other stream. So the ring, its
// pause while full, FILEPOS and the end (the download ends, the decoder drains, END) are
// those of every stream. Titles come from timed ID3 (MPEG-TS segments) or from the ID3
// tag at the start of each packed-audio segment. The download procedure gets the header
// lines of the playlist's answer and the end, no segment bytes: they are not a stream
// that can be cut at titles.
// Everything here runs on the HLS thread.

#include "Adts.h"
#include "CurlAvio.h"
#include "HlsPlaylist.h"
#include "Id3Title.h"
#include "Log.h"
#include "Playlist.h"
#include "Stream.h"

#include <QString>
#include <algorithm>

namespace audio::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMinRingBytes = 32 * 1024;
// An announced BANDWIDTH sizes the ring only within these bounds (bit/s): a variant that
// also carries video announces far more than its audio.
constexpr std::int64_t kMinBitrate = 16000;
constexpr std::int64_t kMaxBitrate = 512000;

QString avError(int rc)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// libavformat's name for the elementary stream the ring carries for this codec, or null.
const char *ringFormatFor(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_AAC: return "aac";
    case AV_CODEC_ID_AAC_LATM: return "loas";
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: return "mp3";
    case AV_CODEC_ID_AC3: return "ac3";
    case AV_CODEC_ID_EAC3: return "eac3";
    default: return nullptr;
    }
}

// The playlist already read, as the demuxer's first input.
struct Memory {
    std::string text;
    std::size_t pos = 0;
};

int readMemory(void *opaque, std::uint8_t *buf, int size)
{
    auto *m = static_cast<Memory *>(opaque);
    const std::size_t n = std::min(std::size_t(size), m->text.size() - m->pos);
    if (n == 0)
        return AVERROR_EOF;
    std::copy_n(m->text.data() + m->pos, n, buf);
    m->pos += n;
    return int(n);
}

struct HlsInput {
    Memory memory;
    AVIOContext *pb = nullptr;
    AVFormatContext *fmt = nullptr;
    AVPacket *pkt = av_packet_alloc();

    HlsInput() = default;
    HlsInput(const HlsInput &) = delete;
    HlsInput &operator=(const HlsInput &) = delete;
    ~HlsInput()
    {
        if (fmt)
            avformat_close_input(&fmt); // closes its requests through io_close2
        if (pb) {
            av_freep(&pb->buffer);
            avio_context_free(&pb);
        }
        av_packet_free(&pkt);
    }
};

int pickAudioStream(AVFormatContext *fmt)
{
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters *par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && ringFormatFor(par->codec_id))
            return int(i);
    }
    return -1;
}

} // namespace

// The interrupt callback of the demuxer and the abort test of every request: cancelled, or
// no audio for the time-out while the ring had room (a stalled request, a playlist that
// has stopped growing or cannot be reloaded).
bool Stream::hlsShouldStop()
{
    if (m_cancel)
        return true;
    if (Clock::now() - m_lastData > std::chrono::milliseconds(m_opt.timeoutMs)) {
        if (!m_stalled)
            qCDebug(lcAudio) << "HLS: no audio within the time-out";
        m_stalled = true;
        return true;
    }
    return false;
}

void Stream::writeHlsAudio(const char *data, std::size_t n)
{
    m_downloaded += n;
    if (m_ring->write(data, n))
        return;
    // The ring is full: no more reading until the decoder has emptied half of it; the
    // decoder and cancel() wake this wait.
    m_netPaused = true;
    while (!m_cancel) {
        if (m_ring->size() <= m_ring->capacity() / 2) {
            if (m_ring->write(data, n))
                break;
            if (m_ring->size() == 0) {
                qCDebug(lcAudio) << "HLS frame larger than the stream buffer dropped";
                break;
            }
        }
        std::unique_lock lock(m_multiMutex);
        m_netWake.wait_for(lock, std::chrono::milliseconds(50));
    }
    m_netPaused = false;
    m_lastData = Clock::now(); // the pause was ours, not the server's
}

void Stream::runHls(std::string url, std::string playlist)
{
    m_inbandTitles = false; // the titles come from ID3 here, not from the ring's demuxer
    m_live = true; // a playlist that ends cleanly (ENDLIST) is never reconnected
    int error = ERROR_OK;
    HlsEnd end = playHls(url, std::move(playlist), &error);
    if (end == HlsEnd::NoAudio) {
        fail(error);
        return;
    }
    if (end == HlsEnd::Broken && mayReconnect()) {
        keepAlive([&] {
            std::string again;
            CurlRequests requests;
            requests.proxy = m_opt.proxy;
            requests.timeoutMs = m_opt.timeoutMs;
            requests.abort = [this] { return m_cancel || !m_voice.playing; };
            constexpr std::size_t kPlaylistLimit = 1 << 20;
            if (fetchThroughCurl(requests, url, &again, kPlaylistLimit) < 0 || detectPlaylist({}, url, again) != PlaylistKind::Hls)
                return true; // a failed attempt
            return playHls(url, std::move(again), &error) != HlsEnd::Ended;
        });
    }
    m_connected = false;
    // The procedure hears of the end before the decoder can see it: else END (and with
    // AUTOFREE the stream's end) could overtake it.
    if (m_opt.proc)
        post(Event::DownloadEnd);
    m_ring->setEnded();
}

// One run of the demuxer over the playlist, until its download ends. A run after a break
// (m_reconnecting) goes on filling the same ring, so it must carry the same kind of frames.
Stream::HlsEnd Stream::playHls(const std::string &url, std::string playlist, int *error)
{
    m_lastData = Clock::now();
    m_stalled = false;
    CurlRequests requests; // outlives the format context below
    requests.proxy = m_opt.proxy;
    requests.timeoutMs = m_opt.timeoutMs;
    requests.abort = [this] { return hlsShouldStop(); };
    requests.waiting = [this](CURLM *multi) {
        std::lock_guard lock(m_multiMutex);
        m_multi = multi;
    };
    requests.onId3 = [this](std::string_view tag) {
        if (std::optional<std::string> meta = id3Meta(tag))
            acceptMeta(std::move(*meta));
    };
    const auto failWith = [&](int fallback) {
        *error = m_cancel                        ? ERROR_UNKNOWN
                : m_stalled                      ? ERROR_TIMEOUT
                : requests.lastError != ERROR_OK ? requests.lastError
                                                 : fallback;
        return HlsEnd::NoAudio;
    };

    // Of a master playlist only the chosen variant is handed on, so that no other
    // variant's playlist or segments are ever requested.
    std::int64_t bandwidth = 0;
    if (isHlsMaster(playlist)) {
        const std::optional<HlsVariant> variant = chooseHlsVariant(playlist, url);
        if (!variant) {
            qCDebug(lcAudio) << "HLS master playlist without a variant that carries audio";
            return failWith(ERROR_FILEFORM);
        }
        bandwidth = variant->bandwidth;
        playlist = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(bandwidth) + "\n"
                + variant->url + "\n";
    }

    HlsInput in;
    in.memory.text = std::move(playlist);
    constexpr int kBufferBytes = 4096;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferBytes));
    in.pb = buffer
            ? avio_alloc_context(buffer, kBufferBytes, 0, &in.memory, &readMemory, nullptr, nullptr)
            : nullptr;
    in.fmt = avformat_alloc_context();
    if (!in.pb || !in.fmt || !in.pkt) {
        if (!in.pb)
            av_free(buffer);
        *error = ERROR_MEM;
        return HlsEnd::NoAudio;
    }
    in.fmt->pb = in.pb;
    in.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    routeRequestsThroughCurl(in.fmt, &requests);
    in.fmt->interrupt_callback.callback = [](void *self) {
        return static_cast<Stream *>(self)->hlsShouldStop() ? 1 : 0;
    };
    in.fmt->interrupt_callback.opaque = this;
    AVDictionary *opts = nullptr;
    // Kept-alive and parallel connections belong to libavformat's own HTTP client; each of
    // our requests is a transfer of its own.
    av_dict_set(&opts, "http_persistent", "0", 0);
    av_dict_set(&opts, "http_multiple", "0", 0);
    // Segment addresses without a media file ending (common with CDNs) stay playable: the
    // check guards libavformat's own protocols against local files, and our requests are
    // http and https only.
    av_dict_set(&opts, "extension_picky", "0", 0);
    int rc = avformat_open_input(&in.fmt, url.c_str(), av_find_input_format("hls"), &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        qCDebug(lcAudio) << "cannot open HLS:" << avError(rc);
        return failWith(ERROR_FILEFORM);
    }
    int audio = pickAudioStream(in.fmt);
    if (audio < 0 && !m_cancel && avformat_find_stream_info(in.fmt, nullptr) >= 0)
        audio = pickAudioStream(in.fmt);
    if (audio < 0) {
        qCDebug(lcAudio) << "HLS without audio the engine decodes";
        return failWith(ERROR_FILEFORM);
    }
    for (unsigned i = 0; i < in.fmt->nb_streams; ++i) {
        if (int(i) != audio && in.fmt->streams[i]->codecpar->codec_id != AV_CODEC_ID_TIMED_ID3)
            in.fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodecParameters *par = in.fmt->streams[audio]->codecpar;
    if (m_reconnecting && ringFormatFor(par->codec_id) != m_ringFormat) {
        qCDebug(lcAudio) << "HLS after the break carries other frames; not played on";
        return failWith(ERROR_FILEFORM);
    }
    std::int64_t rate = bandwidth > 0 ? bandwidth : par->bit_rate;
    if (rate >= kMinBitrate && !m_reconnecting) {
        std::lock_guard lock(m_stateMutex);
        m_ring->setCapacity(
                std::max(kMinRingBytes, std::size_t(std::min(rate, kMaxBitrate) / 8 * 5)));
        m_bitrateKnown = true;
    }

    bool started = false;
    bool wrapAdts = false;
    std::string frame;
    while (!m_cancel && (rc = av_read_frame(in.fmt, in.pkt)) >= 0) {
        const AVPacket *pkt = in.pkt;
        const AVStream *st = in.fmt->streams[pkt->stream_index];
        if (st->codecpar->codec_id == AV_CODEC_ID_TIMED_ID3 && pkt->size > 0) {
            if (std::optional<std::string> meta = timedId3Meta(
                        { reinterpret_cast<const char *>(pkt->data), std::size_t(pkt->size) }))
                acceptMeta(std::move(*meta));
        } else if (pkt->stream_index == audio && pkt->size > 0) {
            if (!started) {
                // The first frame shows whether the frames bring their ADTS headers along.
                wrapAdts = par->codec_id == AV_CODEC_ID_AAC
                        && !startsWithAdts(pkt->data, std::size_t(pkt->size));
                if (wrapAdts
                        && !adtsHeader(
                                par->extradata, std::size_t(std::max(par->extradata_size, 0)), 1)) {
                    qCDebug(lcAudio) << "HLS: AAC that ADTS cannot carry";
                    return failWith(ERROR_FILEFORM);
                }
                {
                    std::lock_guard lock(m_stateMutex);
                    m_ringFormat = ringFormatFor(par->codec_id);
                }
                qCDebug(lcAudio) << "HLS audio" << avcodec_get_name(par->codec_id)
                                 << "into the ring as" << m_ringFormat;
                enterAudio(); // header lines to the procedure and the decoder start, or the
                              // RECONNECT sync that tells the sound is back
                started = true;
            }
            if (wrapAdts) {
                if (const auto head = adtsHeader(par->extradata,
                            std::size_t(std::max(par->extradata_size, 0)),
                            std::size_t(pkt->size))) {
                    frame.assign(reinterpret_cast<const char *>(head->data()), head->size());
                    frame.append(reinterpret_cast<const char *>(pkt->data), std::size_t(pkt->size));
                    writeHlsAudio(frame.data(), frame.size());
                }
            } else {
                writeHlsAudio(reinterpret_cast<const char *>(pkt->data), std::size_t(pkt->size));
            }
            m_lastData = Clock::now();
        }
        av_packet_unref(in.pkt);
    }
    if (!started) {
        qCDebug(lcAudio) << "HLS ended before its first audio:" << avError(rc);
        return failWith(ERROR_FILEFORM);
    }
    qCDebug(lcAudio) << "HLS download ended:" << avError(rc);
    // The demuxer also ends with EOF when it cannot reload the playlist. A playlist that
    // was whole from the start (it has a duration) or that ended with no request failing
    // ended for good; anything else (a stall, failed requests) is a break.
    const bool whole = in.fmt->duration != AV_NOPTS_VALUE;
    const bool ended = rc == AVERROR_EOF && !m_stalled && !m_cancel
            && (whole || requests.lastError == ERROR_OK);
    return ended ? HlsEnd::Ended : HlsEnd::Broken;
}

} // namespace audio::detail
