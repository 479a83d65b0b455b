#pragma once

#include <QByteArray>
#include <cstddef>

// Where a recording may start: the first valid audio frame header in a block.
enum class RecordFormat {
    Unknown, // not told yet: decided from the data
    Mp3, // MPEG audio (MPEG-1/2/2.5, any layer, with or without CRC)
    Aac, // AAC in ADTS frames
    NotRecordable // Ogg, Opus, FLAC, HLS: no frame stream to cut at titles
};

// From a "Content-Type:" value; Unknown when it names no audio type we know.
RecordFormat formatFromContentType(const QByteArray &value);

// Offset of the first frame header of that format in the block, or -1. A header counts
// when it is plausible in every field and the next frame's header follows within the
// block and matches it (in a short block a false sync could not be told from a real
// one). When none counts yet, *keepFrom (if given) is where the block must go on, with
// the bytes that follow, for a later search: the bytes before it cannot start a frame.
// Unknown looks for MPEG first, then ADTS, and reports what it found.
std::ptrdiff_t findFrameStart(const unsigned char *data, std::size_t size, RecordFormat *format,
        std::size_t *keepFrom = nullptr);

// Length of the frame of that format (Mp3 or Aac) whose header starts at `data`; 0 when
// no plausible header starts there; -1 when `size` bytes are too few to tell (a header
// takes 4 bytes in MPEG audio, 7 in ADTS).
int frameLength(const unsigned char *data, std::size_t size, RecordFormat format);
constexpr std::size_t kMaxFrameHeaderBytes = 7;

// Where the last whole frame of a recording in that format (Mp3 or Aac) ends: its frames
// are followed from the first byte on (over anything between them that is no frame, to
// the next confirmed header); a frame that runs past the end does not count. 0 when
// there is no whole frame.
std::size_t wholeFramesEnd(const unsigned char *data, std::size_t size, RecordFormat format);

// The file name extension of a recording in that format (".mp3" or ".aac").
const char *recordingExtension(RecordFormat format);
