#pragma once

#include "ProbeTarget.h"

#include <QString>

#include <chrono>
#include <set>
#include <string>
#include <vector>

typedef void CURL;

// What one look at a station may cost. A station is outside input: it may never answer,
// trickle a byte a second, send garbage, endless headers or an endless playlist, or
// redirect in circles; each of these ends the probe as failing within these bounds.
struct ProbeLimits {
    int connectMs = 5000; // per connection
    int totalMs = 15000; // the whole probe: redirects, playlist and HLS steps included
    std::size_t maxHeaderBytes = 16 * 1024; // per answer
    std::size_t audioBytes = 16 * 1024; // read of a stream for the codec probe
    std::size_t maxPlaylistBytes = 64 * 1024; // a playlist or any answer that is not audio
    int maxRedirects = 5; // per request
    int maxSteps = 4; // requests after the first: playlist entry, HLS media list, segment
    ProbeTargets targets { {}, defaultForbiddenPorts() }; // where a connection may go
};

// What a probe found out. `ok` means audio was reached and recognised.
struct ProbeResult {
    bool ok = false;
    QString failure; // German, for the operator: why it failed
    int httpStatus = 0; // of the last answer
    QString finalUrl; // the station's address after its own redirects
    bool redirected = false;
    bool permanent = false; // every redirect of the address was 301 or 308
    QString contentType;
    QString codec; // libavformat's codec name: "mp3", "aac", "opus", ...
    QString icyName, icyGenre;
    int icyBitrate = 0; // kbit/s as announced, 0 when not
    int streamBitrate = 0; // kbit/s as libavformat measured it, 0 when not
    bool hls = false;
    bool playlist = false; // the address is a PLS/M3U/ASX that names the stream
    int firstAudioMs = -1; // from the start of the probe to the first audio byte
    int elapsedMs = 0;

    // The bit rate to trust: the stream's own, else the announced one.
    int bitrate() const { return streamBitrate > 0 ? streamBitrate : icyBitrate; }
};

// One station's probe as a chain of requests (redirects followed by hand, so that
// permanence and loops are seen; then a playlist's entry or HLS's media list and first
// segment), each request one libcurl easy handle driven by the caller's multi handle.
// Single-threaded: the thread that drives the multi handle calls everything.
class StationProbe {
public:
    StationProbe(QString url, ProbeLimits limits);
    ~StationProbe();
    StationProbe(const StationProbe &) = delete;
    StationProbe &operator=(const StationProbe &) = delete;

    // The first request's handle (owned by the probe), or null when the address is
    // unusable (the result then says why).
    CURL *start();
    // The current request ended with this libcurl result: the next request's handle,
    // or null when the probe is over.
    CURL *finished(int curlCode);
    const ProbeResult &result() const { return m_result; }

    // libcurl callbacks
    static std::size_t onHeader(char *data, std::size_t size, std::size_t n, void *self);
    static std::size_t onBody(char *data, std::size_t size, std::size_t n, void *self);
    // Judges each address libcurl is about to connect to, after DNS and on every hop: the
    // socket is made only for an address the check may reach, so that is where it goes.
    static int openSocket(void *self, int purpose, void *address);

private:
    enum class Step { Address, PlaylistEntry, HlsMedia, HlsSegment };
    CURL *request(const std::string &url, Step step);
    CURL *fail(const QString &reason);
    CURL *succeed();
    CURL *afterBody();
    int remainingMs() const;

    std::string m_refused; // why an address of the current request was refused
    const QString m_url;
    const ProbeLimits m_limits;
    const std::chrono::steady_clock::time_point m_started;
    ProbeResult m_result;
    CURL *m_easy = nullptr;
    // The request under way.
    Step m_step = Step::Address;
    std::string m_requestUrl;
    int m_redirects = 0;
    int m_steps = 0;
    std::set<std::string> m_seen; // addresses asked for, against loops
    std::vector<std::string> m_headers; // of the current answer
    std::size_t m_headerBytes = 0;
    bool m_headerTooLarge = false;
    std::string m_body; // bounded by the limits
    std::size_t m_bodyCap = 0; // 0 until the headers are complete
    bool m_bodyFull = false; // stopped on purpose: enough bytes read
    bool m_audioAnswer = false;
};

// Codec and bit rate of the first bytes of a stream through libavformat's probe: false
// when they are no audio it knows.
bool analyseAudio(const std::string &bytes, QString *codec, int *kbps);
