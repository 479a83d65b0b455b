// The decoder thread of a stream: libavformat reads the ring through a custom
// AVIOContext, libavcodec decodes, libswresample converts to the output's rate as
// stereo float, and the frames go into the Voice.
// Everything here runs on the decoder thread.

#include "AvInput.h"
#include "Log.h"
#include "Stream.h"

#include <QString>
#include <algorithm>

namespace audio::detail {

namespace {
constexpr std::size_t kMaxReplayBytes = 512 * 1024; // bytes kept to retry with probing
constexpr std::uint64_t kMaxBytesBeforeFirstFrame = 256 * 1024;
constexpr int kMaxErrorsBeforeFirstFrame = 64;

int avioRead(void *opaque, std::uint8_t *buf, int size)
{
    return static_cast<Stream *>(opaque)->readForDecoder(buf, size);
}

void avLogToCategory(void *avcl, int level, const char *fmt, va_list vl)
{
    if (level > AV_LOG_WARNING || !lcAudio().isDebugEnabled())
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
    qCDebug(lcAudio) << "ffmpeg:" << QString::fromUtf8(line).trimmed();
}

} // namespace

void routeFfmpegLog()
{
    av_log_set_callback(&avLogToCategory);
}

// Bytes kept from the first open attempt are served first, because a retry resets m_replayPos to
// 0. After that, reads come from the ring in 50 ms slices, so m_cancel is checked at least that
// often. The AVERROR codes returned are the ones libavformat expects from an AVIOContext reader.
int Stream::readForDecoder(unsigned char *buf, int size)
{
    if (m_replayPos < m_replay.size()) {
        const std::size_t n = std::min<std::size_t>(std::size_t(size), m_replay.size() - m_replayPos);
        std::copy_n(m_replay.data() + m_replayPos, n, buf);
        m_replayPos += n;
        return int(n);
    }
    if (m_recording && m_ring->totalRead() > kMaxBytesBeforeFirstFrame)
        return AVERROR_INVALIDDATA; // this much without a single frame: not audio
    for (;;) {
        if (m_cancel)
            return AVERROR_EXIT;
        std::size_t got = 0;
        switch (m_ring->read(reinterpret_cast<char *>(buf), std::size_t(size), &got, std::chrono::milliseconds(50))) {
        case ByteRing::Status::Data:
            // This is the same half-full threshold at which the network side resumes reading, so a
            // paused download is woken as soon as it may go on.
            if (m_netPaused && m_ring->size() <= m_ring->capacity() / 2)
                wakeNetwork();
            // Until the first frame, reads are recorded for a probing retry. m_replayPos moves to
            // the end so that the current attempt never gets these bytes a second time.
            if (m_recording && m_replay.size() + got <= kMaxReplayBytes) {
                m_replay.insert(m_replay.end(), buf, buf + got);
                m_replayPos = m_replay.size();
            }
            return int(got);
        case ByteRing::Status::End:
            return AVERROR_EOF;
        case ByteRing::Status::Cancelled:
            return AVERROR_EXIT;
        case ByteRing::Status::TimedOut:
            break;
        }
    }
}

// A stalled network means the bytes never came, so the error is a time-out. Otherwise the bytes
// came but nothing could be opened from them.
int Stream::openFailure() const
{
    return m_stalled ? ERROR_TIMEOUT : ERROR_FILEFORM;
}

// Before playback starts, the room is capped at the prefill target, so the decoder fills up to
// kVoicePrefillFrames and then waits. The min keeps the result at 0 instead of wrapping when more
// than the prefill is already buffered.
std::size_t Stream::voiceRoom() const
{
    if (m_voice.playing)
        return m_voice.writableFrames();
    return kVoicePrefillFrames - std::min(kVoicePrefillFrames, m_voice.bufferedFrames());
}

bool Stream::waitForVoiceSpace(std::size_t frames)
{
    // Sleep until the output has used half the voice (or what this frame needs): the
    // decoder works in bursts of about 370 ms instead of waking for every frame, and at
    // least as much stays ready for a busy machine.
    const std::size_t wanted = std::max(frames, kVoiceRefillFrames);
    while (!m_cancel && voiceRoom() < frames) {
        // The wait is the missing frames' duration at the output rate, clamped to 5–1000 ms. For
        // example, 8820 missing frames at 44100 Hz gives a 200 ms wait.
        const std::size_t missing = wanted - std::min(wanted, m_voice.writableFrames());
        const auto wait = std::chrono::milliseconds(std::clamp<std::int64_t>(
            std::int64_t(missing) * 1000 / m_rate, 5, 1000));
        std::unique_lock lock(m_decMutex);
        if (m_voice.playing)
            m_decCond.wait_for(lock, wait);
        else // nothing frees space: ChannelPlay or a cancel wakes us (both pass the mutex)
            m_decCond.wait(lock, [this] { return m_cancel || m_voice.playing; });
    }
    // The result is false only on cancel, which makes deliver stop and the decoder return.
    return !m_cancel;
}

// This polls every 10 ms. It returns only once the voice is playing and empty, so a voice that is
// never played keeps it waiting until cancel.
void Stream::waitUntilPlayedOut()
{
    while (!m_cancel) {
        if (m_voice.playing && m_voice.bufferedFrames() == 0)
            return;
        std::unique_lock lock(m_decMutex);
        m_decCond.wait_for(lock, std::chrono::milliseconds(10));
    }
}

namespace {

// libavformat's Ogg demuxer appends the comments of a new chained stream to the old
// ones ("Old;New"); only the part after the previous value is the new one.
std::string newPart(const AVDictionaryEntry *entry, std::string &previous)
{
    // For example, with previous "A" and value "A;B", the result is "B" and previous becomes
    // "A;B". A value that does not extend previous is returned whole.
    if (!entry)
        return {};
    std::string value = entry->value;
    std::string fresh = value;
    if (!previous.empty() && value.size() > previous.size() + 1 && value.compare(0, previous.size(), previous) == 0
        && value[previous.size()] == ';')
        fresh = value.substr(previous.size() + 1);
    previous = value;
    return fresh;
}

// The raw values are kept separately for artist and title, so each tag's appended part is cut on
// its own. The result has the ICY StreamTitle form, e.g. artist "X" and title "Y" give
// "StreamTitle='X - Y';".
struct InbandTitle
{
    std::string rawArtist, rawTitle;

    std::string from(const AVDictionary *dict)
    {
        const AVDictionaryEntry *artistEntry = av_dict_get(dict, "artist", nullptr, 0);
        const AVDictionaryEntry *titleEntry = av_dict_get(dict, "title", nullptr, 0);
        // When neither tag is present, the stored previous values stay untouched and the caller
        // tries the next dictionary.
        if (!artistEntry && !titleEntry)
            return {};
        const std::string artist = newPart(artistEntry, rawArtist);
        const std::string title = newPart(titleEntry, rawTitle);
        std::string text = "StreamTitle='";
        if (!artist.empty() && !title.empty())
            text += artist + " - " + title;
        else
            text += title.empty() ? artist : title;
        return text + "';";
    }
};

} // namespace

void Stream::runDecoder()
{
    AvInput av;
    std::vector<float> pcm;
    std::string lastInband;
    InbandTitle inband;
    int errorsBeforeFirst = 0;
    bool ready = false;

    // The forced call reads the tags present at open. Later calls act only on libavformat's update
    // flags, which are cleared so one update is published once. Stream metadata is preferred over
    // the container's, and repeats of lastInband are dropped.
    const auto checkInbandTitle = [&](bool force) {
        if (!m_inbandTitles)
            return;
        AVStream *st = av.fmt->streams[av.streamIndex];
        const bool updated = (av.fmt->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED)
            || (st->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED);
        if (!updated && !force)
            return;
        av.fmt->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
        st->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
        std::string text = inband.from(st->metadata);
        if (text.empty())
            text = inband.from(av.fmt->metadata);
        if (!text.empty() && text != lastInband) {
            lastInband = text;
            publishMeta(std::move(text));
        }
    };

    // Converts one decoded frame and hands it to the voice; false when cancelled.
    const auto deliver = [&](AVFrame *f) -> bool {
        // The resampler is rebuilt on the first frame and whenever rate, format or layout change.
        // On failure, swr stays null, so the next frame tries again.
        if (!av.swr || f->sample_rate != av.inRate || f->format != av.inFormat
            || av_channel_layout_compare(&f->ch_layout, &av.inLayout) != 0) {
            swr_free(&av.swr);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&av.swr, &stereo, AV_SAMPLE_FMT_FLT, m_rate, &f->ch_layout,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0
                || swr_init(av.swr) < 0) {
                qCWarning(lcAudio) << "cannot convert" << f->sample_rate << "Hz";
                swr_free(&av.swr);
                return true; // skip this frame
            }
            av.inRate = f->sample_rate;
            av.inFormat = f->format;
            av_channel_layout_uninit(&av.inLayout);
            av_channel_layout_copy(&av.inLayout, &f->ch_layout);
        }
        // The output capacity is the resampler delay plus this frame, rescaled and rounded up,
        // plus 32 frames of margin. For example, 1152 samples at 48000 Hz into 44100 Hz with no
        // delay gives 1059 + 32 = 1091 frames. pcm holds 2 floats per frame.
        const int capacity = int(av_rescale_rnd(swr_get_delay(av.swr, av.inRate) + f->nb_samples, m_rate,
                                                av.inRate, AV_ROUND_UP)) + 32;
        pcm.resize(std::size_t(capacity) * 2);
        auto *out = reinterpret_cast<std::uint8_t *>(pcm.data());
        const int n = swr_convert(av.swr, &out, capacity, const_cast<const std::uint8_t **>(f->extended_data),
                                  f->nb_samples);
        if (n <= 0)
            return true;
        std::size_t done = 0;
        while (done < std::size_t(n)) {
            // Each write is limited to the current room. Waiting asks for at most 4096 frames, so
            // a large remainder does not need the whole amount free at once.
            done += m_voice.write(pcm.data() + done * 2, std::min(std::size_t(n) - done, voiceRoom()));
            if (done < std::size_t(n) && !waitForVoiceSpace(std::min<std::size_t>(std::size_t(n) - done, 4096)))
                return false;
        }
        return true;
    };

    // After the first frame no retry can happen, so the replay is freed. Without a known bitrate,
    // the ring is sized to five seconds of the stream's rate, at least 32 KiB; for example, 128000
    // bit/s gives 80000 bytes. The phase moves only from Audio, leaving any other verdict in
    // place.
    const auto markReady = [&] {
        ready = true;
        m_recording = false;
        m_replay.clear();
        m_replay.shrink_to_fit();
        m_replayPos = 0;
        if (!m_bitrateKnown) {
            std::int64_t bitrate = av.fmt->streams[av.streamIndex]->codecpar->bit_rate;
            if (bitrate <= 0)
                bitrate = av.fmt->bit_rate;
            if (bitrate > 8000 && bitrate < 10000000)
                m_ring->setCapacity(std::max<std::size_t>(32 * 1024, std::size_t(bitrate / 8 * 5)));
        }
        std::lock_guard lock(m_stateMutex);
        if (m_phase == Phase::Audio)
            m_phase = Phase::Ready;
        m_stateCond.notify_all();
    };
    // Like markReady, this overwrites only the Audio phase but always notifies the waiters.
    const auto failOpen = [&](int error) {
        std::lock_guard lock(m_stateMutex);
        if (m_phase == Phase::Audio) {
            m_phase = Phase::Failed;
            m_error = error;
        }
        m_stateCond.notify_all();
    };

    // The Content-Type (or, for HLS, the segments' codec) names the demuxer; probing only
    // when it is missing or wrong.
    const char *named = m_ringFormat ? m_ringFormat : demuxerName(m_kind);
    // If the named demuxer cannot open the input, a second open probes the format while replaying
    // the recorded bytes from the start.
    bool opened = av.open(this, &avioRead, named ? av_find_input_format(named) : nullptr);
    if (!opened && named && !m_cancel) {
        av.close();
        m_replayPos = 0; // replay what was read, this time letting libavformat guess
        opened = av.open(this, &avioRead, nullptr);
    }
    if (!opened) {
        // A cancel is reported as ERROR_UNKNOWN rather than as a format or time-out error.
        failOpen(m_cancel ? ERROR_UNKNOWN : openFailure());
        return;
    }
    checkInbandTitle(true);

    bool eof = false;
    while (!m_cancel && !eof) {
        int rc = av_read_frame(av.fmt, av.pkt);
        if (rc < 0) {
            eof = true;
            // After an error or EOF, the flush packet makes the receive loop below return the
            // frames still buffered. Then the outer loop ends.
            avcodec_send_packet(av.codec, nullptr); // drain what the decoder holds
        } else {
            checkInbandTitle(false);
            if (av.pkt->stream_index != av.streamIndex) {
                av_packet_unref(av.pkt);
                continue;
            }
            rc = avcodec_send_packet(av.codec, av.pkt);
            av_packet_unref(av.pkt);
            // A packet rejected for any reason other than EAGAIN is dropped. Before the first
            // frame, such rejections count toward giving up.
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                if (!ready && (++errorsBeforeFirst > kMaxErrorsBeforeFirstFrame
                               || m_ring->totalRead() > kMaxBytesBeforeFirstFrame)) {
                    failOpen(ERROR_FILEFORM);
                    return;
                }
                continue;
            }
        }
        while (!m_cancel) {
            rc = avcodec_receive_frame(av.codec, av.frame);
            if (rc < 0)
                break;
            if (!ready)
                markReady();
            const bool ok = deliver(av.frame);
            av_frame_unref(av.frame);
            if (!ok)
                return;
        }
        // This is checked after every packet, so input whose packets are accepted but never
        // produce a frame also fails.
        if (!ready && !eof && m_ring->totalRead() > kMaxBytesBeforeFirstFrame) {
            failOpen(ERROR_FILEFORM);
            return;
        }
    }
    if (!ready) {
        failOpen(m_cancel ? ERROR_UNKNOWN : openFailure());
        return;
    }
    // The end is posted only after the voice has played out, and not at all if cancelled
    // meanwhile.
    m_decodeDone = true;
    waitUntilPlayedOut();
    if (m_cancel)
        return;
    m_ended = true;
    post(Event::End);
}

} // namespace audio::detail
