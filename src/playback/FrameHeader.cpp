/*
 * Finds and measures MPEG audio and ADTS frames in raw stream bytes. parseMpeg and adtsLength
 * check one header and compute its frame length. findConfirmed accepts a header only when another
 * matching header sits exactly one frame length later, and reports through keepFrom which tail of
 * the block to keep for the next search. findFrameStart picks the search by format and, for
 * Unknown, tries MPEG and then ADTS; frameLength and wholeFramesEnd step from frame to frame to
 * find where the last complete frame ends. formatFromContentType maps a Content-Type value to a
 * format.
 */
#include "FrameHeader.h"

#include <QList>

#include <algorithm>

namespace {

// Holds the fields two consecutive headers must share, plus the frame length in bytes.
struct MpegHeader {
    int version; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer; // 3 Layer I, 2 Layer II, 1 Layer III (as coded)
    int sampleRateIndex;
    int frameLength;
};

// Frame length of an MPEG audio header, or 0 when a field is impossible.
bool parseMpeg(const unsigned char *p, MpegHeader *h)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;
    const int layer = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int srIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    // Rejecting these before the lookups keeps every index in range: the bitrate index stays
    // within 1 to 14, the layer within 1 to 3, and version 1, whose sample-rate row is all zeros,
    // never reaches the division.
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || srIndex == 3
            || (p[3] & 3) == 2)
        return false;
    static const int kBitrates[2][3][15] = { // MPEG-1: Layer III, II, I
        { { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },
                { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
                { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 } },
        // MPEG-2 and 2.5: Layer III, II, I
        { { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
                { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
                { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 } }
    };
    static const int kRates[4][3] = { { 11025, 12000, 8000 }, { 0, 0, 0 }, { 22050, 24000, 16000 },
        { 44100, 48000, 32000 } };
    const bool mpeg1 = version == 3;
    const int kbps = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
    const int rate = kRates[version][srIndex];
    int length = 0;
    // Example: MPEG-1 Layer III at 128 kbps and 44100 Hz falls to the last branch, giving 144 *
    // 128000 / 44100 = 417 bytes in integer division, or 418 with padding.
    if (layer == 3) // Layer I
        length = (12 * kbps * 1000 / rate + padding) * 4;
    else if (layer == 1 && !mpeg1) // Layer III, MPEG-2/2.5
        length = 72 * kbps * 1000 / rate + padding;
    else
        length = 144 * kbps * 1000 / rate + padding;
    *h = { version, layer, srIndex, length };
    // A length under 4 bytes could not even reach the next header, so it counts as invalid.
    return length >= 4;
}

// The first header whose next frame's header follows within the block and matches it.
// None yet: -1, and *keepFrom is where a longer block must begin to decide (a header
// that waits for its next one, or one that may begin in the last bytes).
template<typename LengthAt, typename Matches>
std::ptrdiff_t findConfirmed(const unsigned char *d, std::size_t size, std::size_t headerBytes,
        LengthAt lengthAt, Matches matches, std::size_t *keepFrom)
{
    // Scans every offset where a whole header fits. A candidate whose next header would run past
    // the block ends the search at once, with keepFrom at the candidate, so a longer block
    // examines it again first.
    for (std::size_t i = 0; i + headerBytes <= size; ++i) {
        const int length = lengthAt(d + i);
        if (length <= 0)
            continue;
        const std::size_t next = i + std::size_t(length);
        if (next + headerBytes > size) {
            *keepFrom = i;
            return -1;
        }
        if (matches(d + i, d + next))
            return std::ptrdiff_t(i);
    }
    *keepFrom = size >= headerBytes ? size - (headerBytes - 1) : 0;
    // With no candidate pending, keepFrom keeps only the last headerBytes - 1 bytes, where a
    // header may still begin: 97 for a 100-byte block with 4-byte headers.
    return -1;
}

std::ptrdiff_t findMpeg(const unsigned char *d, std::size_t size, std::size_t *keepFrom)
{
    // A following MPEG header confirms when it has the same version, layer and sample-rate index;
    // bitrate and padding may differ from frame to frame.
    return findConfirmed(
            d, size, 4,
            [](const unsigned char *p) {
                MpegHeader h;
                return parseMpeg(p, &h) ? h.frameLength : 0;
            },
            [](const unsigned char *p, const unsigned char *next) {
                MpegHeader h, n;
                return parseMpeg(p, &h) && parseMpeg(next, &n) && n.version == h.version
                        && n.layer == h.layer && n.sampleRateIndex == h.sampleRateIndex;
            },
            keepFrom);
}

int adtsLength(const unsigned char *p)
{
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0 || ((p[2] >> 2) & 0xF) > 12)
        return 0;
    const int length = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    // The length must at least cover the 7-byte header itself.
    return length >= 7 ? length : 0;
}

std::ptrdiff_t findAdts(const unsigned char *d, std::size_t size, std::size_t *keepFrom)
{
    // ADTS confirmation asks only for another plausible header one frame length later.
    return findConfirmed(
            d, size, 7, adtsLength,
            [](const unsigned char *, const unsigned char *next) { return adtsLength(next) != 0; },
            keepFrom);
}

} // namespace

RecordFormat formatFromContentType(const QByteArray &value)
{
    // Parameters after a semicolon are dropped, and the comparison ignores case and surrounding
    // spaces, so "Audio/MPEG; charset=x" gives Mp3.
    const QByteArray type = value.split(';').first().trimmed().toLower();
    if (type == "audio/mpeg" || type == "audio/mp3" || type == "audio/x-mpeg"
            || type == "audio/mpeg3")
        return RecordFormat::Mp3;
    if (type == "audio/aac" || type == "audio/aacp" || type == "audio/x-aac"
            || type == "audio/mp4a-latm")
        return RecordFormat::Aac;
    if (type == "audio/ogg" || type == "application/ogg" || type == "audio/opus"
            || type == "audio/flac" || type == "audio/x-flac" || type == "audio/vorbis"
            || type == "audio/webm")
        return RecordFormat::NotRecordable;
    // An HLS playlist: the engine hands on its answer's header lines, no segment bytes.
    if (type == "application/vnd.apple.mpegurl" || type == "application/vnd.apple.mpegurl.audio"
            || type == "application/x-mpegurl" || type == "audio/mpegurl"
            || type == "audio/x-mpegurl")
        return RecordFormat::NotRecordable;
    return RecordFormat::Unknown;
}

std::ptrdiff_t findFrameStart(
        const unsigned char *data, std::size_t size, RecordFormat *format, std::size_t *keepFrom)
{
    // A local target lets the searches write keepFrom even when the caller passed none.
    std::size_t unused = 0;
    if (!keepFrom)
        keepFrom = &unused;
    switch (*format) {
    case RecordFormat::Mp3: return findMpeg(data, size, keepFrom);
    case RecordFormat::Aac: return findAdts(data, size, keepFrom);
    // Nothing in a not-recordable stream is worth keeping, so keepFrom is the whole size.
    case RecordFormat::NotRecordable: *keepFrom = size; return -1;
    case RecordFormat::Unknown: break;
    }
    // With Unknown, MPEG wins when both could match, and format is set only on success. Without a
    // match keepFrom is the smaller of the two, so neither format's pending candidate is dropped.
    std::size_t keepMpeg = 0;
    std::size_t keepAdts = 0;
    if (const std::ptrdiff_t at = findMpeg(data, size, &keepMpeg); at >= 0) {
        *format = RecordFormat::Mp3;
        return at;
    }
    if (const std::ptrdiff_t at = findAdts(data, size, &keepAdts); at >= 0) {
        *format = RecordFormat::Aac;
        return at;
    }
    *keepFrom = std::min(keepMpeg, keepAdts);
    return -1;
}

int frameLength(const unsigned char *data, std::size_t size, RecordFormat format)
{
    if (format != RecordFormat::Mp3 && format != RecordFormat::Aac)
        return 0;
    // A first byte other than 0xFF cannot start either header, so it gives 0 even when too few
    // bytes follow; only a short run starting with 0xFF, or no bytes at all, gives -1.
    if (size > 0 && data[0] != 0xFF)
        return 0;
    if (format == RecordFormat::Mp3) {
        if (size < 4)
            return -1;
        MpegHeader h;
        return parseMpeg(data, &h) ? h.frameLength : 0;
    }
    if (size < 7)
        return -1;
    return adtsLength(data);
}

std::size_t wholeFramesEnd(const unsigned char *data, std::size_t size, RecordFormat format)
{
    if (format != RecordFormat::Mp3 && format != RecordFormat::Aac)
        return 0;
    // at walks forward; end moves only past frames that fit completely, and it is the result.
    std::size_t at = 0;
    std::size_t end = 0;
    while (at < size) {
        const int length = frameLength(data + at, size - at, format);
        if (length > 0) {
            if (std::size_t(length) > size - at)
                break; // the frame the end cut off
            at += std::size_t(length);
            end = at;
            continue;
        }
        if (length < 0)
            break; // a header cut off
        // After a byte that starts no frame, the search resumes one byte later at the next
        // confirmed header, given a copy of the format.
        RecordFormat f = format;
        const std::ptrdiff_t next = findFrameStart(data + at + 1, size - at - 1, &f);
        if (next < 0)
            break;
        // Example: five bytes of noise before the next confirmed header give next = 4, so at moves
        // by 1 + 4 onto that header.
        at += 1 + std::size_t(next);
    }
    return end;
}

const char *recordingExtension(RecordFormat format)
{
    // Every format other than Aac, Unknown included, gets ".mp3".
    return format == RecordFormat::Aac ? ".aac" : ".mp3";
}
