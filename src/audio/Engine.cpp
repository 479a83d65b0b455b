// The public calls: the handle table, the configuration, the last error of each
// thread, and the reaper thread that finishes streams freed from their own threads.
//
// Lock order: g_engine.mutex is taken alone and never held while a stream is
// opened, shut down or calls back; Stream locks come after it, if at all.

#include "Audio.h"
#include "Log.h"
#include "Output.h"
#include "Stream.h"

#include <curl/curl.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Keeps the engine's global state behind one mutex and turns each public call into a handle lookup
// plus a call on a Stream, recording the outcome in a per-thread error code. StreamCreateURL
// copies the configuration under the lock, opens the stream without it while the stream sits in
// the connecting set, and publishes it only if no Free ran meanwhile. Freeing removes a stream
// from the table first, then shuts it down on the calling thread or hands it to the Reaper when
// called from one of the stream's own threads. Init must come before any stream is created; Free
// undoes it.
Q_LOGGING_CATEGORY(lcAudio, "kestrune.audio", QtWarningMsg)

namespace audio {

using detail::Output;
using detail::Stream;

namespace {

// Each caller thread sees the code of its own last call only; ErrorGetCode reads it.
thread_local int t_error = ERROR_OK;

// Returns true only for ERROR_OK, so a bool call can end with `return setError(code)` and both
// report and record its result.
bool setError(int code)
{
    t_error = code;
    return code == ERROR_OK;
}

// Finishes streams whose free was asked for on one of their own threads.
// Also tells every stream when the sound server went or came back: the output's
// thread must not take the engine's lock, this one may.
class Reaper
{
public:
    // Clears the stop flag and any old status so the reaper can start again after a Free stopped
    // it; the callback is stored before the thread exists, which is why run reads it without the
    // lock.
    void start(std::function<void(int)> onDeviceStatus)
    {
        m_stop = false;
        m_status = -1;
        m_onDeviceStatus = std::move(onDeviceStatus);
        m_thread = std::thread([this] { run(); });
    }
    // Only the latest status is kept: two changes before the thread wakes tell the streams about
    // the second one only.
    void deviceStatus(int status)
    {
        {
            std::lock_guard lock(m_mutex);
            m_status = status;
        }
        m_cond.notify_one();
    }
    void push(std::shared_ptr<Stream> s)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(s));
        }
        m_cond.notify_one();
    }
    void stop() // drains the queue first
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cond.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        for (;;) {
            std::shared_ptr<Stream> s;
            int status = -1;
            bool stopping = false;
            {
                std::unique_lock lock(m_mutex);
                // Wakes for a stop, a queued stream or a pending status (any value of 0 or more).
                m_cond.wait(lock, [this] { return m_stop || !m_queue.empty() || m_status >= 0; });
                // Takes the pending status and leaves -1 behind in one step, so each status is
                // told once.
                std::swap(status, m_status);
                stopping = m_stop;
                // With m_stop set the wait never blocks, so the loop keeps taking queued streams
                // and returns only once the queue is empty and no status is pending; this is how
                // stop drains.
                if (m_queue.empty() && status < 0)
                    return;
                if (!m_queue.empty()) {
                    s = std::move(m_queue.front());
                    m_queue.pop_front();
                }
            }
            // A status taken during stop is dropped rather than told.
            if (status >= 0 && !stopping)
                m_onDeviceStatus(status);
            // The stream is shut down outside the reaper's lock, so push and deviceStatus never
            // wait on it.
            if (s)
                s->shutdown();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::shared_ptr<Stream>> m_queue; // guarded by m_mutex
    bool m_stop = false;                         // guarded by m_mutex
    int m_status = -1;                           // guarded by m_mutex: a status to tell, or -1
    std::function<void(int)> m_onDeviceStatus;   // set before the thread starts
    std::thread m_thread;
};

// Direct means no proxy, Pointer keeps the caller's pointer and reads its text at each creation,
// Text keeps a copy.
enum class ProxyMode { Direct, Pointer, Text };

struct Engine
{
    std::mutex mutex; // guards every member below
    std::shared_ptr<Output> output;
    // Only streams whose open succeeded; a stream still opening is in `connecting` instead.
    std::map<DWORD, std::shared_ptr<Stream>> streams;
    // Weak, so an effect never keeps a freed stream alive; stale entries are dropped by
    // findFxStream when looked up.
    std::map<HFX, std::weak_ptr<Stream>> effects;
    // Streams whose open() is running, so Free and StreamCancelCreate can cancel them.
    std::set<std::shared_ptr<Stream>> connecting;
    std::uint64_t generation = 0; // bumped by Free: creations begun before it fail
    DWORD timeoutMs = 5000;
    DWORD prebuf = 0;
    DWORD playlist = 0;
    ProxyMode proxyMode = ProxyMode::Text; // "" = the system's settings
    const char *proxyPointer = nullptr;
    std::string proxyText;
    float volume = 1.f;
    // Shared with the STREAM_RECONNECT streams, which read it when a connection breaks.
    std::shared_ptr<detail::Reconnection> reconnection = std::make_shared<detail::Reconnection>();
    Reaper reaper;
};

Engine g_engine;
// Atomic, so stream, sync and effect handles taken on different threads are all distinct without
// the engine lock.
std::atomic<DWORD> g_nextHandle{0x00010000};

// Handles count up and are not reused until 2^32 more have been made.
DWORD newHandle()
{
    DWORD h;
    // Skips 0 after wrap-around, since 0 is the failure result of StreamCreateURL, ChannelSetSync
    // and ChannelSetFX.
    do {
        h = g_nextHandle.fetch_add(1);
    } while (h == 0);
    return h;
}

std::shared_ptr<Stream> findStream(DWORD handle)
{
    std::lock_guard lock(g_engine.mutex);
    const auto it = g_engine.streams.find(handle);
    // A stream already marked freed is treated as absent even while still in the table.
    if (it == g_engine.streams.end() || it->second->freed())
        return nullptr;
    return it->second;
}

std::shared_ptr<Stream> findFxStream(HFX fx)
{
    std::lock_guard lock(g_engine.mutex);
    const auto it = g_engine.effects.find(fx);
    if (it == g_engine.effects.end())
        return nullptr;
    auto s = it->second.lock();
    if (!s || s->freed()) {
        g_engine.effects.erase(it);
        return nullptr;
    }
    return s;
}

// The entry is erased under the lock before anything else, so no other call finds the stream once
// its free has begun. When markFreed returns false the call fails with ERROR_HANDLE and no
// shutdown is done here.
bool freeStream(DWORD handle)
{
    std::shared_ptr<Stream> s;
    {
        std::lock_guard lock(g_engine.mutex);
        const auto it = g_engine.streams.find(handle);
        if (it != g_engine.streams.end()) {
            s = std::move(it->second);
            g_engine.streams.erase(it);
        }
    }
    if (!s || !s->markFreed())
        return setError(ERROR_HANDLE);
    if (s->isOwnThread()) {
        // Freed from its own download or sync procedure: it cannot join itself.
        s->cancel();
        std::lock_guard lock(g_engine.mutex);
        g_engine.reaper.push(std::move(s));
    } else {
        s->shutdown();
    }
    return setError(ERROR_OK);
}

// Installed as each stream's onEnded; saves and restores t_error so this internal free does not
// overwrite the error the thread's caller will read next.
void onStreamEnded(DWORD handle)
{
    const int saved = t_error;
    freeStream(handle);
    t_error = saved;
}

} // namespace

DWORD GetVersion()
{
    setError(ERROR_OK);
    return kVersion;
}

// Sets up libcurl and the FFmpeg log routing once per process, even across Free and Init cycles. A
// frequency of 0 means 44100; anything outside 8000..192000 fails. The output is created under the
// engine lock, so two concurrent Init calls cannot both succeed.
bool Init(int device, DWORD freq, DWORD /*flags*/, void * /*win*/, const void * /*clsid*/)
{
    static std::once_flag curlOnce;
    std::call_once(curlOnce, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        detail::routeFfmpegLog();
    });
    if (freq == 0)
        freq = 44100;
    if (freq < 8000 || freq > 192000)
        return setError(ERROR_ILLPARAM);
    std::lock_guard lock(g_engine.mutex);
    if (g_engine.output)
        return setError(ERROR_ALREADY);
    int error = ERROR_UNKNOWN;
    std::unique_ptr<Output> out = Output::create(device, int(freq), &error);
    if (!out)
        return setError(error);
    // The engine's volume survives Free, so a volume set earlier is applied to the new output.
    out->setVolume(g_engine.volume);
    // Runs on the reaper thread: copies the stream list under the lock and calls each stream
    // outside it, passing true only for kStatusLost.
    g_engine.reaper.start([](int status) {
        std::vector<std::shared_ptr<Stream>> streams;
        {
            std::lock_guard streamsLock(g_engine.mutex);
            for (const auto &[handle, s] : g_engine.streams)
                streams.push_back(s);
        }
        for (const auto &s : streams)
            s->deviceStatus(status == Output::kStatusLost);
    });
    // The listener only records the status in the reaper, which runs the callback above on its own
    // thread.
    out->setStatusListener([](int status) { g_engine.reaper.deviceStatus(status); });
    g_engine.output = std::move(out);
    return setError(ERROR_OK);
}

// Empties the engine under its lock and bumps the generation, then cancels streams still opening
// and shuts the published ones down with no lock held. The reaper is stopped last, so streams
// queued from their own threads are finished before Free returns. Afterwards output is null and
// calls fail with ERROR_INIT until Init runs again.
bool Free()
{
    std::map<DWORD, std::shared_ptr<Stream>> streams;
    std::set<std::shared_ptr<Stream>> connecting;
    std::shared_ptr<Output> output;
    {
        std::lock_guard lock(g_engine.mutex);
        if (!g_engine.output)
            return setError(ERROR_INIT);
        // From a procedure the engine runs, Free would wait for its own thread.
        for (const auto &[handle, s] : g_engine.streams) {
            if (s->isOwnThread())
                return setError(ERROR_UNKNOWN);
        }
        streams.swap(g_engine.streams);
        // Copied, not swapped: each creator erases its own stream from the set when open returns.
        connecting = g_engine.connecting;
        g_engine.effects.clear();
        output = std::move(g_engine.output);
        ++g_engine.generation;
    }
    for (const auto &s : connecting)
        s->cancel(); // their creators see the failure and clean up
    for (auto &[handle, s] : streams) {
        // A stream for which markFreed returns false is skipped here.
        if (s->markFreed())
            s->shutdown();
    }
    g_engine.reaper.stop();
    streams.clear();
    output.reset(); // the last stream holding it lets it go
    return setError(ERROR_OK);
}

// The timeout is floored at 1 ms (0 stores 1); prebuf is a percentage and above 100 fails with
// nothing changed; reconnect attempts are capped at 0xFFFF and the delay at 600000 ms. Timeout,
// prebuf and playlist are copied at each StreamCreateURL, so they affect later streams only, while
// the reconnection values are changed in the shared object itself.
bool SetConfig(DWORD option, DWORD value)
{
    std::lock_guard lock(g_engine.mutex);
    switch (option) {
    case CONFIG_NET_TIMEOUT:
        g_engine.timeoutMs = std::max<DWORD>(value, 1);
        break;
    case CONFIG_NET_PREBUF:
        if (value > 100)
            return setError(ERROR_ILLPARAM);
        g_engine.prebuf = value;
        break;
    case CONFIG_NET_PLAYLIST:
        g_engine.playlist = value;
        break;
    case CONFIG_NET_RECONNECT:
        g_engine.reconnection->attempts = std::min<DWORD>(value, 0xFFFF);
        break;
    case CONFIG_NET_RECONNECT_DELAY:
        g_engine.reconnection->delayMs = std::min<DWORD>(value, 600000);
        break;
    default:
        return setError(ERROR_ILLTYPE);
    }
    return setError(ERROR_OK);
}

DWORD GetConfig(DWORD option)
{
    std::lock_guard lock(g_engine.mutex);
    switch (option) {
    case CONFIG_NET_TIMEOUT: setError(ERROR_OK); return g_engine.timeoutMs;
    case CONFIG_NET_PREBUF: setError(ERROR_OK); return g_engine.prebuf;
    case CONFIG_NET_PLAYLIST: setError(ERROR_OK); return g_engine.playlist;
    case CONFIG_NET_RECONNECT: setError(ERROR_OK); return g_engine.reconnection->attempts;
    case CONFIG_NET_RECONNECT_DELAY: setError(ERROR_OK); return g_engine.reconnection->delayMs;
    // DWORD(-1) with ERROR_ILLTYPE for an unknown option.
    default: setError(ERROR_ILLTYPE); return DWORD(-1);
    }
}

// Stores the pointer, not its text, and null selects direct connections; the text is read at each
// StreamCreateURL, so the caller must keep it readable while streams are created.
bool SetConfigPtr(DWORD option, const void *value)
{
    if (option != CONFIG_NET_PROXY)
        return setError(ERROR_ILLTYPE);
    std::lock_guard lock(g_engine.mutex);
    g_engine.proxyMode = value ? ProxyMode::Pointer : ProxyMode::Direct;
    g_engine.proxyPointer = static_cast<const char *>(value);
    return setError(ERROR_OK);
}

// Copies the text, so the caller's buffer is not needed afterwards; an empty string selects the
// system's settings.
bool SetProxy(const char *proxyOrNull)
{
    std::lock_guard lock(g_engine.mutex);
    g_engine.proxyMode = proxyOrNull ? ProxyMode::Text : ProxyMode::Direct;
    g_engine.proxyText = proxyOrNull ? proxyOrNull : "";
    g_engine.proxyPointer = nullptr;
    return setError(ERROR_OK);
}

float GetVolume()
{
    std::lock_guard lock(g_engine.mutex);
    if (!g_engine.output) {
        setError(ERROR_INIT);
        return -1.f;
    }
    setError(ERROR_OK);
    return g_engine.volume;
}

DWORD GetDeviceStatus()
{
    std::lock_guard lock(g_engine.mutex);
    if (!g_engine.output) {
        setError(ERROR_INIT);
        return DWORD(-1);
    }
    setError(ERROR_OK);
    return g_engine.output->status() == Output::kStatusLost ? DEVICE_STATUS_LOST : DEVICE_STATUS_OK;
}

bool SetVolume(float volume)
{
    // Written negated so NaN fails too, since every comparison with NaN is false.
    if (!(volume >= 0.f && volume <= 1.f))
        return setError(ERROR_ILLPARAM);
    std::lock_guard lock(g_engine.mutex);
    if (!g_engine.output)
        return setError(ERROR_INIT);
    g_engine.volume = volume;
    g_engine.output->setVolume(volume);
    return setError(ERROR_OK);
}

int ErrorGetCode()
{
    return t_error;
}

// Returns 0 with the error recorded on failure. A stream that opened but finds the generation
// changed is shut down here and fails with ERROR_INIT instead of being published to an engine
// whose output Free released.
HSTREAM StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC proc, void *user)
{
    if (!url || !*url) {
        setError(ERROR_FILEOPEN);
        return 0;
    }
    if (offset != 0)
        qCDebug(lcAudio) << "stream offset ignored: live streams cannot seek";
    detail::StreamOptions opt;
    opt.url = url;
    opt.flags = flags;
    opt.proc = proc;
    opt.user = user;
    std::shared_ptr<Output> output;
    std::uint64_t generation;
    {
        std::lock_guard lock(g_engine.mutex);
        if (!g_engine.output) {
            setError(ERROR_INIT);
            return 0;
        }
        output = g_engine.output;
        generation = g_engine.generation;
        // Capped so the value fits in an int: 5000 stays 5000, while 0xFFFFFFFF becomes 600000.
        opt.timeoutMs = int(std::min<DWORD>(g_engine.timeoutMs, 600000));
        opt.prebufPercent = int(g_engine.prebuf);
        opt.followPlaylists = g_engine.playlist != 0;
        if (flags & STREAM_RECONNECT)
            opt.reconnection = g_engine.reconnection;
        switch (g_engine.proxyMode) {
        case ProxyMode::Direct: break;
        case ProxyMode::Text: opt.proxy = g_engine.proxyText; break;
        case ProxyMode::Pointer: // read anew now: the caller may have changed the text
            // strnlen stops at 1024 bytes, so at most that much of the caller's buffer is read.
            opt.proxy = std::string(g_engine.proxyPointer, strnlen(g_engine.proxyPointer, 1024));
            break;
        }
    }
    // The handle is taken before opening; a failed open simply uses it up.
    const HSTREAM handle = newHandle();
    auto stream = std::make_shared<Stream>(handle, std::move(opt), std::move(output));
    stream->onEnded = &onStreamEnded;
    {
        std::lock_guard lock(g_engine.mutex);
        // While open runs with no engine lock held, the stream is reachable here so Free and
        // StreamCancelCreate can cancel it.
        g_engine.connecting.insert(stream);
    }
    int rc = stream->open();
    {
        std::lock_guard lock(g_engine.mutex);
        g_engine.connecting.erase(stream);
        if (rc == ERROR_OK && generation != g_engine.generation)
            rc = ERROR_INIT; // Free ran meanwhile
        if (rc == ERROR_OK)
            g_engine.streams.emplace(handle, stream);
    }
    // Failure and cancellation end the same way: the stream is marked freed, shut down on this
    // thread, and 0 is returned with the open's code.
    if (rc != ERROR_OK) {
        stream->markFreed();
        stream->shutdown();
        setError(rc);
        return 0;
    }
    setError(ERROR_OK);
    return handle;
}

bool StreamFree(HSTREAM handle)
{
    return freeStream(handle);
}

// Cancels every stream still opening whose user pointer matches, without waiting for it;
// ERROR_HANDLE when none matches.
bool StreamCancelCreate(void *user)
{
    std::vector<std::shared_ptr<Stream>> found;
    {
        std::lock_guard lock(g_engine.mutex);
        for (const auto &s : g_engine.connecting) {
            if (s->userData() == user)
                found.push_back(s);
        }
    }
    for (const auto &s : found)
        s->cancel(); // its creator sees the failure and cleans up
    return setError(found.empty() ? ERROR_HANDLE : ERROR_OK);
}

DWORD StreamCount()
{
    setError(ERROR_OK);
    return Stream::alive();
}

QWORD StreamGetFilePosition(HSTREAM handle, DWORD mode)
{
    const auto s = findStream(handle);
    if (!s) {
        setError(ERROR_HANDLE);
        return QWORD(-1);
    }
    const QWORD v = s->filePosition(mode);
    // A result of -1 from the stream is reported as an unsupported mode.
    setError(v == QWORD(-1) ? ERROR_ILLTYPE : ERROR_OK);
    return v;
}

bool ChannelPlay(DWORD handle, bool /*restart: live streams cannot restart*/)
{
    const auto s = findStream(handle);
    return setError(s && s->play() ? ERROR_OK : ERROR_HANDLE);
}

bool ChannelStop(DWORD handle)
{
    const auto s = findStream(handle);
    return setError(s && s->stop() ? ERROR_OK : ERROR_HANDLE);
}

DWORD ChannelIsActive(DWORD handle)
{
    const auto s = findStream(handle);
    if (!s) {
        setError(ERROR_HANDLE);
        return ACTIVE_STOPPED;
    }
    setError(ERROR_OK);
    return s->isActive();
}

DWORD ChannelGetLevel(DWORD handle)
{
    const auto s = findStream(handle);
    if (!s) {
        setError(ERROR_HANDLE);
        return DWORD(-1);
    }
    setError(ERROR_OK);
    return s->level();
}

DWORD ChannelGetLevelSpan(DWORD handle, DWORD ms)
{
    const auto s = findStream(handle);
    if (!s) {
        setError(ERROR_HANDLE);
        return DWORD(-1);
    }
    if (ms < 1 || ms > 1000) {
        setError(ERROR_ILLPARAM);
        return DWORD(-1);
    }
    setError(ERROR_OK);
    return s->level(ms);
}

DWORD ChannelGetLevelAhead(DWORD handle, DWORD ms, DWORD inMs)
{
    const auto s = findStream(handle);
    if (!s) {
        setError(ERROR_HANDLE);
        return DWORD(-1);
    }
    // The span is 1..1000 ms and the look-ahead 0..1000 ms.
    if (ms < 1 || ms > 1000 || inMs > 1000) {
        setError(ERROR_ILLPARAM);
        return DWORD(-1);
    }
    setError(ERROR_OK);
    return s->level(ms, inMs);
}

const char *ChannelGetTags(DWORD handle, DWORD tags)
{
    const auto s = findStream(handle);
    if (!s) {
        setError(ERROR_HANDLE);
        return nullptr;
    }
    // Only these three kinds are accepted; a null result from the stream means that kind is not
    // available.
    if (tags != TAG_HTTP && tags != TAG_ICY && tags != TAG_META) {
        setError(ERROR_ILLTYPE);
        return nullptr;
    }
    const char *t = s->tags(tags);
    setError(t ? ERROR_OK : ERROR_NOTAVAIL);
    return t;
}

HSYNC ChannelSetSync(DWORD handle, DWORD type, QWORD /*param*/, SYNCPROC proc, void *user)
{
    const auto s = findStream(handle);
    if (!s) {
        setError(ERROR_HANDLE);
        return 0;
    }
    // The low 24 bits select the sync type; of the bits above, only SYNC_ONETIME is passed on, so
    // SYNC_META|SYNC_ONETIME plus any other flag registers as SYNC_META|SYNC_ONETIME.
    const DWORD base = type & 0x00FFFFFF;
    if (base != SYNC_END && base != SYNC_META && base != SYNC_RECONNECT && base != SYNC_DEV_FAIL) {
        setError(ERROR_ILLTYPE);
        return 0;
    }
    if (!proc) {
        setError(ERROR_ILLPARAM);
        return 0;
    }
    setError(ERROR_OK);
    return s->addSync(newHandle(), base | (type & SYNC_ONETIME), proc, user);
}

bool ChannelRemoveSync(DWORD handle, HSYNC sync)
{
    const auto s = findStream(handle);
    return setError(s && s->removeSync(sync) ? ERROR_OK : ERROR_HANDLE);
}

bool ChannelSetAttribute(DWORD handle, DWORD attrib, float value)
{
    const auto s = findStream(handle);
    if (!s)
        return setError(ERROR_HANDLE);
    if (attrib != ATTRIB_VOL)
        return setError(ERROR_ILLTYPE);
    // Rejects negative values and NaN; there is no upper bound here.
    if (!(value >= 0.f))
        return setError(ERROR_ILLPARAM);
    return setError(s->setVolume(value) ? ERROR_OK : ERROR_HANDLE);
}

bool ChannelGetAttribute(DWORD handle, DWORD attrib, float *value)
{
    const auto s = findStream(handle);
    if (!s)
        return setError(ERROR_HANDLE);
    if (attrib != ATTRIB_VOL)
        return setError(ERROR_ILLTYPE);
    if (!value)
        return setError(ERROR_ILLPARAM);
    *value = s->volume();
    return setError(ERROR_OK);
}

HFX ChannelSetFX(DWORD handle, DWORD type, int priority)
{
    const auto s = findStream(handle);
    if (!s) {
        setError(ERROR_HANDLE);
        return 0;
    }
    if (type != FX_DX8_PARAMEQ) {
        setError(ERROR_ILLTYPE);
        return 0;
    }
    // The effect is added to the stream before it is entered in `effects`, so until then
    // FXGetParameters and FXSetParameters fail for it with ERROR_HANDLE.
    const HFX fx = newHandle();
    s->addFx(fx, priority);
    {
        std::lock_guard lock(g_engine.mutex);
        g_engine.effects[fx] = s;
    }
    setError(ERROR_OK);
    return fx;
}

bool ChannelRemoveFX(DWORD handle, HFX fx)
{
    const auto s = findStream(handle);
    // Fails with ERROR_HANDLE when the effect does not belong to this stream.
    if (!s || !s->removeFx(fx))
        return setError(ERROR_HANDLE);
    std::lock_guard lock(g_engine.mutex);
    g_engine.effects.erase(fx);
    return setError(ERROR_OK);
}

bool FXGetParameters(HFX fx, DX8_PARAMEQ *params)
{
    const auto s = findFxStream(fx);
    if (!s)
        return setError(ERROR_HANDLE);
    if (!params)
        return setError(ERROR_ILLPARAM);
    return setError(s->fxParams(fx, params) ? ERROR_OK : ERROR_HANDLE);
}

bool FXSetParameters(HFX fx, const DX8_PARAMEQ *params)
{
    const auto s = findFxStream(fx);
    if (!s)
        return setError(ERROR_HANDLE);
    if (!params)
        return setError(ERROR_ILLPARAM);
    // The stream returns an engine code itself, passed on unchanged.
    return setError(s->setFxParams(fx, *params));
}

} // namespace audio
