#pragma once
// Kestrune's audio engine: internet streams in, sound out.
//
// A C-style interface with 32-bit handles, usable from any thread. Every call
// sets the calling thread's error code (ErrorGetCode). Handles are never reused
// for a long time after they are freed, so a stale handle reports ERROR_HANDLE.
// Procedures handed to the engine (download, sync) run on engine threads, never
// on the sound server's thread; see README.md beside this file.

#include <cstdint>
#include <string>

namespace audio {

using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using HSTREAM = DWORD;
using HCHANNEL = DWORD;
using HSYNC = DWORD;
using HFX = DWORD;

// Version: high 16 bits 0x0204 (interface level 2.4), low 16 bits our revision.
constexpr DWORD kVersion = 0x02040100;

// Devices for Init: -1 the default output device, 0 no sound (a clock that
// consumes audio in real time, for headless use), 1 the default device as well.
constexpr int DEVICE_DEFAULT = -1;
constexpr int DEVICE_NOSOUND = 0;

// Configuration options.
constexpr DWORD CONFIG_NET_TIMEOUT = 11;  // ms to wait for a server (connect, answer, stall)
constexpr DWORD CONFIG_NET_PREBUF = 15;   // % of the buffer StreamCreateURL waits for; 0 = none
constexpr DWORD CONFIG_NET_PROXY = 17;    // SetConfigPtr: "[user:pass@]server:port", "" = system, null = direct
constexpr DWORD CONFIG_NET_PLAYLIST = 21; // 1 = follow PLS/M3U/ASX playlists (HLS plays either way)
// Reconnection of STREAM_RECONNECT streams (see StreamCreateURL). Read whenever a
// connection breaks off and before each attempt, so a change reaches waiting streams.
constexpr DWORD CONFIG_NET_RECONNECT = 0x10100;       // attempts after a break; 0 = none (default 5)
constexpr DWORD CONFIG_NET_RECONNECT_DELAY = 0x10101; // ms before the first attempt, doubled for each next (1000)

// StreamCreateURL flags.
constexpr DWORD STREAM_AUTOFREE = 0x40000;  // free the stream once it has ended
constexpr DWORD STREAM_BLOCK = 0x100000;    // download in small blocks, keep no whole file
constexpr DWORD STREAM_STATUS = 0x800000;   // hand the server's header lines to the download procedure
// A live stream (no Content-Length) whose connection ends, fails or stalls after
// ChannelPlay is connected to the same address again, CONFIG_NET_RECONNECT times at
// most, while it is not stopped; the sound, the volume, the effects and the syncs stay.
// SYNC_RECONNECT tells each attempt; END comes only once the last one failed.
constexpr DWORD STREAM_RECONNECT = 0x10000000;

// StreamGetFilePosition modes.
constexpr DWORD FILEPOS_CURRENT = 0;   // bytes handed to the decoder so far
constexpr DWORD FILEPOS_DOWNLOAD = 1;  // bytes downloaded so far (audio only, without metadata)
constexpr DWORD FILEPOS_END = 2;       // size of the stream buffer
constexpr DWORD FILEPOS_CONNECTED = 4; // 1 while the download runs, 0 once it ended
constexpr DWORD FILEPOS_BUFFER = 5;    // bytes waiting in the stream buffer

// ChannelGetTags types.
constexpr DWORD TAG_HTTP = 3; // response header lines, a list ended by an empty string
constexpr DWORD TAG_ICY = 4;  // the icy-* header lines, a list ended by an empty string
constexpr DWORD TAG_META = 5; // the last metadata text, e.g. "StreamTitle='A - B';"

// ChannelSetSync types and flags.
constexpr DWORD SYNC_END = 2;  // playback reached the end of a download that ended
constexpr DWORD SYNC_META = 4; // a new metadata text arrived
// A STREAM_RECONNECT stream lost its connection (data: attempt n about to be waited for
// in the low word, the attempts in all in the high word), or has it back (data 0). Runs
// in stream order: after every byte of the broken connection, before any of the next.
constexpr DWORD SYNC_RECONNECT = 0x100;
// The sound server went away (data 1): the stream goes on and its sound is discarded
// in real time while the engine reconnects; or sound reaches a server again (data 0).
constexpr DWORD SYNC_DEV_FAIL = 14;
constexpr DWORD SYNC_ONETIME = 0x80000000;

// ChannelIsActive results.
constexpr DWORD ACTIVE_STOPPED = 0;
constexpr DWORD ACTIVE_PLAYING = 1;
constexpr DWORD ACTIVE_STALLED = 2; // playing, but the buffer ran dry while the download goes on

// Channel attributes.
constexpr DWORD ATTRIB_VOL = 2;

// Effect types.
constexpr DWORD FX_DX8_PARAMEQ = 7;

// Error codes (ErrorGetCode). See README.md for the table.
constexpr int ERROR_OK = 0;
constexpr int ERROR_MEM = 1;       // out of memory
constexpr int ERROR_FILEOPEN = 2;  // URL cannot be opened: refused, HTTP error status, bad URL, dead playlist
constexpr int ERROR_DRIVER = 3;    // no sound server or output device
constexpr int ERROR_HANDLE = 5;    // invalid or freed handle
constexpr int ERROR_INIT = 8;      // Init has not been called
constexpr int ERROR_SSL = 10;      // TLS failed (certificate, handshake)
constexpr int ERROR_ALREADY = 14;  // already initialised
constexpr int ERROR_ILLTYPE = 19;  // unknown type, option or attribute
constexpr int ERROR_ILLPARAM = 20; // parameter out of range
constexpr int ERROR_DEVICE = 23;   // no such device
constexpr int ERROR_NONET = 32;    // no network: host or proxy cannot be resolved
constexpr int ERROR_NOTAVAIL = 37; // the requested tag or value is not there
constexpr int ERROR_TIMEOUT = 40;  // the server did not answer within CONFIG_NET_TIMEOUT
constexpr int ERROR_FILEFORM = 41; // not audio, or a format we cannot decode
constexpr int ERROR_ENDED = 45;    // the stream ended before it could be used
constexpr int ERROR_UNKNOWN = -1;

// Procedures. They run on an engine thread of the stream, one at a time per stream,
// in the order the data arrived: header lines, data and META syncs interleaved as in
// the stream, then the end of the download, and END syncs once playback reached it. A
// reconnected stream (STREAM_RECONNECT) adds RECONNECT syncs at the gaps; the header
// lines and the HTTP and ICY tags stay those of the first connection.
// buffer != null, length == 0: one response header line (NUL-terminated);
// length > 0: stream bytes without ICY metadata, never straddling a title change;
// buffer == null: the download ended.
using DOWNLOADPROC = void (*)(const void *buffer, DWORD length, void *user);
using SYNCPROC = void (*)(HSYNC handle, DWORD channel, DWORD data, void *user);

struct DX8_PARAMEQ
{
    float fCenter;    // Hz, 80 .. 16000 and below half the output rate
    float fBandwidth; // semitones, 1 .. 36
    float fGain;      // dB, -15 .. 15
};

DWORD GetVersion();
// device: DEVICE_DEFAULT, 1 (default as well) or DEVICE_NOSOUND; freq: output rate.
// win and clsid are accepted for interface compatibility and not used.
bool Init(int device, DWORD freq, DWORD flags, void *win = nullptr, const void *clsid = nullptr);
// Frees every stream and the output. Not from a download or sync procedure
// (fails with ERROR_UNKNOWN there): it waits for the engine's threads.
bool Free();
bool SetConfig(DWORD option, DWORD value);
DWORD GetConfig(DWORD option); // (DWORD)-1 on error
// CONFIG_NET_PROXY: value points at a NUL-terminated text that is read anew at each
// stream creation (the caller keeps it alive), or null for direct connections.
bool SetConfigPtr(DWORD option, const void *value);
// Typed form of the proxy setting: copies the text.
bool SetProxy(const char *proxyOrNull);
float GetVolume(); // -1 on error
// Whether sound reaches the sound server: DEVICE_STATUS_LOST while it is away (ended,
// restarted) and being reconnected; streams go on meanwhile and their sound is
// discarded in real time. (DWORD)-1 on error.
constexpr DWORD DEVICE_STATUS_OK = 0;
constexpr DWORD DEVICE_STATUS_LOST = 1;
DWORD GetDeviceStatus();
bool SetVolume(float volume);
int ErrorGetCode();

// Blocks until connected and the format is recognised, or until it failed within
// CONFIG_NET_TIMEOUT. Returns 0 on failure.
HSTREAM StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC proc, void *user);
bool StreamFree(HSTREAM handle);
// Makes the StreamCreateURL calls that are still connecting with this user value give
// up soon: they return 0 (ERROR_UNKNOWN). False when none was connecting. Any thread.
bool StreamCancelCreate(void *user);
// Diagnostic: the stream objects alive (playing, being created, or being finished
// after a free), for leak checks in tests and benchmarks.
DWORD StreamCount();
QWORD StreamGetFilePosition(HSTREAM handle, DWORD mode); // (QWORD)-1 on error

bool ChannelPlay(DWORD handle, bool restart);
bool ChannelStop(DWORD handle);
DWORD ChannelIsActive(DWORD handle);
DWORD ChannelGetLevel(DWORD handle); // (DWORD)-1 on error
// The highest level of the last `ms` milliseconds played (1 .. 1000): a reader that asks
// for the time since its last call misses no peak. ChannelGetLevel is this over 20 ms.
DWORD ChannelGetLevelSpan(DWORD handle, DWORD ms); // (DWORD)-1 on error
// The same for the `ms` milliseconds (1 .. 1000) that end `inMs` (0 .. 1000) from now:
// sound mixed already and not heard yet, so a meter can be drawn ahead. Where less is
// mixed, the newest sound mixed stands for the rest.
DWORD ChannelGetLevelAhead(DWORD handle, DWORD ms, DWORD inMs); // (DWORD)-1 on error
// HTTP and ICY: the pointer stays valid until the stream is freed. META: until 16
// newer texts have arrived (and the META syncs of this one have run), or the stream
// is freed; copy it at once.
const char *ChannelGetTags(DWORD handle, DWORD tags);
HSYNC ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void *user);
bool ChannelRemoveSync(DWORD handle, HSYNC sync);
bool ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
bool ChannelGetAttribute(DWORD handle, DWORD attrib, float *value);
HFX ChannelSetFX(DWORD handle, DWORD type, int priority);
bool ChannelRemoveFX(DWORD handle, HFX fx);
bool FXGetParameters(HFX fx, DX8_PARAMEQ *params);
bool FXSetParameters(HFX fx, const DX8_PARAMEQ *params);

} // namespace audio
