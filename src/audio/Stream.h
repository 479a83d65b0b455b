#pragma once
// One stream from a URL, with its three threads:
//   network  (runNetwork, StreamNet.cpp): libcurl; demuxes ICY metadata; writes the
//            audio bytes into m_ring, pausing the transfer while the ring is full;
//            for an HLS station the HLS thread (runHls, StreamHls.cpp) takes its
//            place: libavformat's HLS demuxer over libcurl writes the audio frames;
//   decoder  (runDecoder, StreamDecode.cpp): FFmpeg reads m_ring through a custom
//            AVIOContext, decodes, resamples to the output rate, runs the equaliser,
//            writes into m_voice, which the output thread mixes;
//   callback (runCallbacks, Stream.cpp): calls the download procedure and the syncs,
//            one at a time, in stream order, so that slow procedures never hold up
//            the network or the sound.
// The creating thread runs open() and waits for the verdict (m_phase).
// A STREAM_RECONNECT stream whose live connection breaks off after ChannelPlay keeps
// all of this: its network thread connects to the same address again (keepAlive) and
// goes on filling the same ring, so the decoder, the voice, the effects and the syncs
// never notice more than a pause in the bytes.
//
// Lock order: m_ctl -> m_stateMutex -> m_cbMutex; m_multiMutex and the effects' lock
// are leaves. No lock is held while a user procedure runs.

#include "Audio.h"
#include "ByteRing.h"
#include "Equalizer.h"
#include "IcyProtocol.h"
#include "MetaTagStore.h"
#include "Voice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace audio::detail {

class Output;

// FFmpeg's messages go to the engine's logging category instead of stderr.
void routeFfmpegLog();

// How often and how soon broken connections are tried again; shared by the engine's
// configuration and every stream, read when a connection breaks and before each attempt.
struct Reconnection
{
    std::atomic<DWORD> attempts{5};
    std::atomic<DWORD> delayMs{1000}; // before the first attempt; doubled for each next
};

struct StreamOptions
{
    std::string url;
    DWORD flags = 0;
    DOWNLOADPROC proc = nullptr;
    void *user = nullptr;
    int timeoutMs = 5000;
    int prebufPercent = 0;
    bool followPlaylists = false;
    std::optional<std::string> proxy; // nullopt direct, "" system settings
    std::shared_ptr<const Reconnection> reconnection; // null: never reconnected
};

class Stream
{
public:
    Stream(DWORD handle, StreamOptions options, std::shared_ptr<Output> output);
    ~Stream();

    // Creating thread: connects, follows playlists, recognises the format.
    // Returns ERROR_OK or the cause of the failure.
    int open();
    // Any thread: makes every thread of the stream give up soon (open() fails).
    void cancel();
    // Any thread: runs the SYNC_DEV_FAIL syncs (the sound server went or is back).
    void deviceStatus(bool lost) { post(Event::Device, {}, lost ? 1 : 0); }
    // The user value it was created with (immutable).
    void *userData() const { return m_opt.user; }
    // Joins the stream's threads. Not from one of the stream's own threads.
    void shutdown();
    bool isOwnThread() const;
    DWORD handle() const { return m_handle; }

    // The operations behind the public calls; false/-1 when the stream is freed.
    bool markFreed(); // first call true
    bool play();
    bool stop();
    DWORD isActive() const;
    DWORD level(DWORD ms = 20, DWORD inMs = 0) const; // peak of ms of sound heard, ending inMs from now
    QWORD filePosition(DWORD mode) const;
    const char *tags(DWORD type) const;
    bool setVolume(float volume);
    float volume() const { return m_voice.volume.load(); }
    HSYNC addSync(HSYNC id, DWORD type, SYNCPROC proc, void *user);
    bool removeSync(HSYNC id);
    bool addFx(HFX id, int priority);
    bool removeFx(HFX id);
    bool fxParams(HFX id, DX8_PARAMEQ *out) const;
    int setFxParams(HFX id, const DX8_PARAMEQ &params); // error code
    bool autoFree() const { return (m_opt.flags & STREAM_AUTOFREE) != 0; }
    bool freed() const { return m_freed.load(); }
    // Stream objects alive in the process (a diagnostic).
    static DWORD alive() { return s_alive.load(); }

    // Decoder thread, through the AVIOContext.
    int readForDecoder(unsigned char *buf, int size);

    // Set by the engine: called on the callback thread once an AUTOFREE stream ended.
    void (*onEnded)(DWORD handle) = nullptr;

private:
    enum class Phase { Connecting, Audio, Playlist, Ready, Failed };
    enum class Mode { Undecided, Audio, Sniff, Playlist };

    // StreamOpen (Stream.cpp)
    struct HlsStart
    {
        std::string playlist;                 // the body that named the stream HLS
        std::vector<std::string> headerLines; // of the answer that carried it
    };
    int attempt(const std::string &url, std::string *playlistBody, const HlsStart *hls = nullptr);
    void resetForAttempt();

    // Network thread (StreamNet.cpp)
    void runNetwork(std::string url);
    struct TransferEnd
    {
        bool finished = false; // libcurl ended it (else cancelled or stalled)
        int result = 0;        // CURLcode when finished
    };
    TransferEnd transfer(const std::string &url);
    // Connects again after a break, with the back-off; `again` makes one attempt and
    // runs it until that connection ends too, false when the stream has ended for good.
    void keepAlive(const std::function<bool()> &again);
    bool mayReconnect() const;
    bool waitBeforeAttempt(std::chrono::milliseconds delay);
    void flushPending();
    static std::size_t onHeader(char *data, std::size_t size, std::size_t n, void *self);
    static std::size_t onWrite(char *data, std::size_t size, std::size_t n, void *self);
    std::size_t write(char *data, std::size_t n);
    bool decideFromHeaders();
    void enterAudio();
    void finishSniff();
    void acceptAudio(const char *data, std::size_t n);
    void acceptMeta(std::string text);
    void fail(int error);
    void wakeNetwork();

    // HLS thread (StreamHls.cpp), in place of the network thread
    void runHls(std::string url, std::string playlist);
    enum class HlsEnd { NoAudio, Broken, Ended };
    HlsEnd playHls(const std::string &url, std::string playlist, int *error);
    bool hlsShouldStop();
    void writeHlsAudio(const char *data, std::size_t n);

    // Decoder thread (StreamDecode.cpp)
    void runDecoder();
    // Frames the decoder may add to the voice now.
    std::size_t voiceRoom() const;
    bool waitForVoiceSpace(std::size_t frames);
    void waitUntilPlayedOut();
    void publishMeta(std::string text);
    int openFailure() const;

    // Callback thread (Stream.cpp)
    struct Event
    {
        enum Kind { Header, Data, DownloadEnd, Meta, End, Reconnect, Device } kind;
        std::string bytes;
        std::uint64_t meta = 0; // Meta: the number of its text in m_meta; Reconnect: the sync's data
    };
    void post(Event::Kind kind, std::string bytes = {}, std::uint64_t meta = 0);
    void runCallbacks();
    void runSyncs(DWORD type, DWORD data);

    const DWORD m_handle;
    const StreamOptions m_opt;
    const std::shared_ptr<Output> m_output;
    const int m_rate;

    // While playing, between 370 and 740 ms are decoded ahead at 44.1 kHz: the decoder
    // wakes about three times a second. Before playing it decodes only 370 ms, so the
    // network buffer the player waits to fill loses no more than that.
    static constexpr std::size_t kVoiceFrames = 32768;
    static constexpr std::size_t kVoiceRefillFrames = kVoiceFrames / 2;
    static constexpr std::size_t kVoicePrefillFrames = kVoiceFrames / 2;
    static constexpr std::size_t kDefaultRingBytes = 80000; // 5 s at 128 kbit/s until the rate is known
    static constexpr std::chrono::milliseconds kBatchWait{500}; // between reads of a well-filled stream

    std::atomic<bool> m_cancel{false};  // the threads of this attempt give up
    std::atomic<bool> m_aborted{false}; // cancel() was called: the whole stream gives up
    std::chrono::steady_clock::time_point m_deadline; // creating thread only
    std::atomic<bool> m_freed{false};
    std::atomic<bool> m_playStarted{false}; // ChannelPlay was called once
    std::mutex m_ctl; // serialises play/stop/free against each other

    // Verdict of the connection, guarded by m_stateMutex; m_stateCond signals changes.
    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateCond;
    Phase m_phase = Phase::Connecting;
    int m_error = ERROR_OK;
    std::string m_playlistBody;          // network thread writes, creator reads after join
    std::vector<std::string> m_httpTags; // immutable once the phase is Audio
    std::vector<std::string> m_icyTags;  // immutable once the phase is Audio
    std::string m_httpTagBlock, m_icyTagBlock; // the same as NUL-separated lists
    BodyKind m_kind = BodyKind::Unknown; // immutable once the phase is Audio
    std::string m_effectiveUrl;          // after redirects; network thread writes before the verdict
    std::string m_contentType;           // likewise
    // libavformat's name for the format of the ring's bytes when the Content-Type does not
    // say it (HLS: the elementary stream of the segments); null otherwise. Immutable once
    // the phase is Audio.
    const char *m_ringFormat = nullptr;

    // Network thread only (the HLS thread, where it stands in for it).
    std::thread m_netThread;
    Mode m_mode = Mode::Undecided;
    std::vector<std::string> m_headerLines;
    IcyDemuxer m_icy;
    std::string m_sniff;
    std::string m_lastMeta;
    bool m_paused = false;
    std::string m_pending; // audio that did not fit into the ring; goes first when it has room
    bool m_playlistFull = false;
    bool m_bitrateKnown = false; // guarded by m_stateMutex
    void *m_easy = nullptr; // CURL*
    std::chrono::steady_clock::time_point m_lastData;
    bool m_live = false;         // the first answer announced no length
    bool m_reconnecting = false; // this transfer replaces a broken one: the tags and the verdict stay
    std::chrono::steady_clock::time_point m_audioSince; // when the current connection's audio began

    std::atomic<bool> m_netPaused{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<std::uint64_t> m_downloaded{0};
    std::mutex m_multiMutex;   // guards m_multi against the network thread freeing it
    void *m_multi = nullptr;   // CURLM*, owned by the network thread
    std::condition_variable m_netWake; // with m_multiMutex: wakes the HLS thread waiting for ring room

    std::unique_ptr<ByteRing> m_ring; // created by open(), immutable pointer afterwards
    Voice m_voice;

    // The META texts: the newest and those whose syncs are still to run (MetaTagStore.h).
    // Guarded by m_stateMutex.
    MetaTagStore m_meta;
    // While the callback thread runs a META sync: the number of the text that raised
    // it, so that the sync reads its own title even when newer ones have arrived.
    // Callback thread only; -1 outside a META sync.
    std::int64_t m_syncMeta = -1;

    // Decoder thread.
    std::thread m_decThread;
    std::mutex m_decMutex;
    std::condition_variable m_decCond; // wakes the decoder on play, stop and cancel
    std::vector<unsigned char> m_replay; // bytes read while opening, for a second try by probing
    std::size_t m_replayPos = 0;
    bool m_recording = true;
    std::atomic<bool> m_decodeDone{false};
    std::atomic<bool> m_ended{false}; // played out to the end of an ended download
    std::atomic<bool> m_inbandTitles{false};

    // Callback thread.
    std::thread m_cbThread;
    std::mutex m_cbMutex;
    std::condition_variable m_cbCond;
    std::deque<Event> m_events;       // guarded by m_cbMutex
    std::size_t m_queuedBytes = 0;    // guarded by m_cbMutex
    bool m_cbStop = false;            // guarded by m_cbMutex
    bool m_dropWarned = false;        // guarded by m_cbMutex
    struct Sync { HSYNC id; DWORD type; SYNCPROC proc; void *user; };
    std::vector<Sync> m_syncs;        // guarded by m_cbMutex

    static inline std::atomic<DWORD> s_alive{0};
};

} // namespace audio::detail
