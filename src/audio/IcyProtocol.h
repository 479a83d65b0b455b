#pragma once
// Pure pieces of the ICY/HTTP stream protocol: the metadata demuxer, status and
// header lines, and what a Content-Type says about the body. No I/O, no threads.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audio::detail {

// The largest metadata block: its length byte counts 16-byte units.
constexpr std::size_t kMaxMetaBlock = 255 * 16;

// Whether one metadata block, as it came (padding included), is what a server that is in
// step with its length bytes sends: NUL padding only at the end, no control bytes in the
// text (blanks and line ends aside), and the text a run of Key='value'; pairs. A value may
// hold ' and ; itself: it ends at the "';" after which the block ends or the next pair
// begins. Tolerated: an empty block, blanks between pairs, a last pair without its ";",
// and a value cut off in a block of the largest size. Anything else means the length
// byte lied and the bytes that follow are not where the server meant them to be.
bool isMetaBlockInStep(std::string_view block);

// Splits a byte stream with interleaved ICY metadata (icy-metaint) into audio bytes
// and metadata texts. A metaint of 0 passes everything through as audio.
class IcyDemuxer {
public:
    using AudioFn = std::function<void(const char *data, std::size_t size)>;
    // Called for every non-empty metadata block, with trailing NULs removed.
    using MetaFn = std::function<void(std::string text)>;

    explicit IcyDemuxer(std::size_t metaint = 0)
        : m_metaint(metaint)
        , m_audioLeft(metaint)
    {
    }

    // Audio pieces never straddle a metadata block: every block boundary ends a piece.
    // Returns false once a block failed isMetaBlockInStep: that block raises no event, the
    // audio before it has been delivered, and nothing after it ever is (every later call
    // returns false at once), since it would be audio and metadata taken for each other.
    bool feed(const char *data, std::size_t size, const AudioFn &onAudio, const MetaFn &onMeta);
    bool inStep() const { return m_state != State::OutOfStep; }
    std::size_t metaint() const { return m_metaint; }

private:
    enum class State { Audio, Length, Meta, OutOfStep };
    std::size_t m_metaint;
    std::size_t m_audioLeft;
    State m_state = State::Audio;
    std::size_t m_metaLeft = 0;
    std::string m_meta;
};

// "HTTP/1.1 200 OK", "HTTP/2 404", "ICY 200 OK" -> the status code.
std::optional<int> parseStatusLine(std::string_view line);

// Strips a trailing CR LF (or either) from a header line as the transport delivers it.
std::string_view chompLine(std::string_view line);

// Value of the first header "name: value" (name case-insensitive), trimmed; nullopt when absent.
std::optional<std::string> headerValue(
        const std::vector<std::string> &lines, std::string_view name);

bool startsWithNoCase(std::string_view text, std::string_view prefix);

// What a Content-Type (parameters allowed) says about the body.
enum class BodyKind { Unknown, Mp3, Aac, Ogg, Flac, Pls, M3u, Asx, Html, Text };
BodyKind classifyContentType(std::string_view contentType);
bool isAudio(BodyKind kind);
// libavformat's short name for an audio kind, nullptr otherwise.
const char *demuxerName(BodyKind kind);

// Bit rate in kbit/s from an icy-br value ("128", "128,128", " 96 "), nullopt when unusable.
std::optional<int> parseBitrate(std::string_view value);
// The value of "icy-metaint": a whole number of 1 to 1 MiB (blanks around it allowed); 0
// (no metadata) for anything else, so that a wrapped or junk value never splits the audio.
std::size_t parseMetaint(std::string_view value);

} // namespace audio::detail
