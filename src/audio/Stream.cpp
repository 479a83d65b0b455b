/*
 * Opens a stream from a URL and serves the calls made on it afterwards. open() starts the callback
 * thread, then tries candidate URLs one by one through attempt(). Each attempt resets the
 * connection state, starts a network or HLS thread, and waits on m_stateCond for the phase
 * verdict. Audio then gets a decoder thread and waits until the phase is Ready. The other threads
 * hand their output to post(), and runCallbacks() runs the download procedure and the syncs in
 * queue order, with no lock held.
 */
#include "Stream.h"

#include "Log.h"
#include "Output.h"
#include "Playlist.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <set>

namespace audio::detail {

namespace {
constexpr int kPlaylistFound = -1000; // internal: the attempt found a playlist, not audio
// 8 << 20 is 8388608 bytes of Data events waiting for the download procedure.
constexpr std::size_t kMaxQueuedBytes = 8u << 20; // callback backlog before data is dropped
// Counts every URL tried, playlists included. The follow-up HLS attempt for a playlist does not
// count.
constexpr int kMaxAttempts = 12;
// Entries are parsed only from a list below this depth. The original URL is depth 0, so URLs down
// to depth 4 are tried, and a list at depth 4 yields nothing.
constexpr int kMaxPlaylistDepth = 4;
} // namespace

// m_rate is declared before m_voice, so the voice is built with the output's rate.
Stream::Stream(DWORD handle, StreamOptions options, std::shared_ptr<Output> output)
    : m_handle(handle), m_opt(std::move(options)), m_output(std::move(output)), m_rate(m_output->rate()),
      m_voice(kVoiceFrames, m_rate)
{
    ++s_alive;
}

Stream::~Stream()
{
    // Joins the threads before the members they use are destroyed.
    shutdown();
    --s_alive;
}

bool Stream::isOwnThread() const
{
    const auto self = std::this_thread::get_id();
    // A thread not yet started has an id that matches no running thread.
    return self == m_netThread.get_id() || self == m_decThread.get_id() || self == m_cbThread.get_id();
}

void Stream::resetForAttempt()
{
    std::lock_guard lock(m_stateMutex);
    m_phase = Phase::Connecting;
    m_error = ERROR_OK;
    m_playlistBody.clear();
    m_mode = Mode::Undecided;
    m_headerLines.clear();
    m_sniff.clear();
    m_paused = false;
    m_pending.clear();
    m_netPaused = false;
    m_stalled = false;
    m_playlistFull = false;
    m_bitrateKnown = false;
    // Each attempt gets its own ring, so bytes from a failed attempt never reach a decoder.
    m_ring = std::make_unique<ByteRing>(kDefaultRingBytes);
    m_replay.clear();
    m_replayPos = 0;
    m_recording = true;
    m_decodeDone = false;
    m_live = false;
    m_reconnecting = false;
    m_ringFormat = nullptr;
}

int Stream::open()
{
    // Runs across all attempts and stops only when cancel() sets m_cbStop.
    m_cbThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "audio-callback");
        runCallbacks();
    });
    // One deadline covers the whole open: every attempt, playlist and HLS follow-up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_opt.timeoutMs);
    m_deadline = deadline;

    struct Candidate { std::string url; int depth; };
    std::deque<Candidate> todo{{m_opt.url, 0}};
    std::set<std::string> seen;
    int lastError = ERROR_FILEOPEN;
    int attempts = 0;
    // A failed entry falls through to the next candidate until the list runs out or the attempts
    // do.
    while (!todo.empty() && attempts < kMaxAttempts && !m_aborted) {
        const Candidate c = todo.front();
        todo.pop_front();
        if (!seen.insert(c.url).second)
            continue; // a playlist that lists itself or an earlier one
        ++attempts;
        std::string body;
        const int rc = attempt(c.url, &body);
        if (rc == ERROR_OK)
            return ERROR_OK;
        // Only what open() itself knows is used here; the network thread has already been joined.
        if (rc == kPlaylistFound) {
            const PlaylistKind kind = detectPlaylist(m_contentType, c.url, body);
            if (kind == PlaylistKind::Hls) {
                // Not a list of streams: the playlist is the stream, its segments the audio.
                const HlsStart hls{std::move(body), m_headerLines};
                // The HLS thread starts from the body already fetched. It uses the address after
                // redirects, so the playlist's relative entries resolve against it.
                const int hrc = attempt(m_effectiveUrl.empty() ? c.url : m_effectiveUrl, nullptr, &hls);
                if (hrc == ERROR_OK)
                    return ERROR_OK;
                lastError = hrc;
                if (hrc == ERROR_TIMEOUT || std::chrono::steady_clock::now() >= deadline)
                    break;
                continue;
            }
            std::vector<std::string> entries;
            if (m_opt.followPlaylists && c.depth < kMaxPlaylistDepth)
                entries = parsePlaylist(kind, body, m_effectiveUrl.empty() ? c.url : m_effectiveUrl);
            qCDebug(lcAudio) << "playlist with" << entries.size() << "entries";
            // A playlist that is not followed is reported as a format error. A followed one keeps
            // ERROR_FILEOPEN unless one of its entries fails with its own error.
            lastError = m_opt.followPlaylists ? ERROR_FILEOPEN : ERROR_FILEFORM;
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                todo.push_front({*it, c.depth + 1});
            continue;
        }
        lastError = rc;
        if (rc == ERROR_TIMEOUT || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // When several attempts fail, the last one's error is reported.
    return m_aborted ? ERROR_UNKNOWN : lastError;
}

int Stream::attempt(const std::string &url, std::string *playlistBody, const HlsStart *hls)
{
    resetForAttempt();
    if (hls) {
        m_headerLines = hls->headerLines;
        m_netThread = std::thread([this, url, playlist = hls->playlist] {
            pthread_setname_np(pthread_self(), "audio-hls");
            runHls(url, playlist);
        });
    } else {
        m_netThread = std::thread([this, url] {
            pthread_setname_np(pthread_self(), "audio-network");
            runNetwork(url);
        });
    }

    // Cancels the ring under the lock so that a blocked reader or writer returns, then wakes and
    // joins both threads. m_cancel is then reset to m_aborted, so the next attempt's threads do
    // not give up at once unless the whole stream was cancelled.
    const auto finish = [this](int rc) {
        m_cancel = true;
        {
            std::lock_guard lock(m_stateMutex);
            m_ring->cancel();
        }
        wakeNetwork();
        { std::lock_guard barrier(m_decMutex); } // a decoder about to wait sees the cancel
        m_decCond.notify_all();
        if (m_netThread.joinable())
            m_netThread.join();
        if (m_decThread.joinable())
            m_decThread.join();
        m_cancel = m_aborted.load();
        return rc;
    };

    std::unique_lock lock(m_stateMutex);
    const auto decided = [this] { return m_phase != Phase::Connecting || m_aborted; };
    // wait_until returns false only when the phase is still undecided at the deadline.
    if (!m_stateCond.wait_until(lock, m_deadline, decided)) {
        lock.unlock();
        return finish(ERROR_TIMEOUT);
    }
    if (m_aborted) {
        lock.unlock();
        return finish(ERROR_UNKNOWN);
    }
    if (m_phase == Phase::Failed) {
        const int err = m_error;
        lock.unlock();
        return finish(err);
    }
    if (m_phase == Phase::Playlist) {
        lock.unlock();
        // No cancel here: the network thread ends by itself once the body is stored, and no
        // decoder was started.
        m_netThread.join(); // the network thread has finished the body
        if (playlistBody)
            *playlistBody = m_playlistBody;
        return kPlaylistFound;
    }
    // Audio: let the decoder recognise the format.
    m_decThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "audio-decoder");
        runDecoder();
    });
    const auto ready = [this] { return m_phase == Phase::Ready || m_phase == Phase::Failed || m_aborted; };
    if (!m_stateCond.wait_until(lock, m_deadline, ready)) {
        lock.unlock();
        return finish(ERROR_TIMEOUT);
    }
    if (m_phase != Phase::Ready) {
        const int err = m_aborted ? ERROR_UNKNOWN : m_error;
        lock.unlock();
        return finish(err);
    }
    lock.unlock();

    // On failure, finish() joins the decoder that was already started.
    if (!m_output->attach(&m_voice))
        return finish(ERROR_MEM);
    if (m_opt.prebufPercent > 0) {
        // Optional pre-buffering: wait until the ring holds the share asked for.
        while (!m_aborted && std::chrono::steady_clock::now() < m_deadline && m_connected
               && m_ring->size() * 100 < m_ring->capacity() * std::size_t(std::min(m_opt.prebufPercent, 100)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ERROR_OK;
}

void Stream::cancel()
{
    m_aborted = true;
    m_cancel = true;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_ring)
            m_ring->cancel();
    }
    m_stateCond.notify_all();
    wakeNetwork();
    { std::lock_guard barrier(m_decMutex); } // a decoder about to wait sees the cancel
    m_decCond.notify_all();
    {
        // Set under m_cbMutex so that runCallbacks' wait predicate cannot miss it.
        std::lock_guard lock(m_cbMutex);
        m_cbStop = true;
    }
    m_cbCond.notify_all();
}

void Stream::shutdown()
{
    cancel();
    m_voice.playing = false;
    // Detached before the joins, so the output no longer mixes a voice whose decoder is going
    // away.
    m_output->detach(&m_voice);
    m_output->quiet();
    for (std::thread *t : {&m_netThread, &m_decThread, &m_cbThread}) {
        if (t->joinable())
            t->join();
    }
}

bool Stream::markFreed()
{
    std::lock_guard lock(m_ctl);
    // exchange makes only the first caller see false and return true.
    if (m_freed.exchange(true))
        return false;
    m_voice.playing = false;
    m_output->quiet(); // silence at once, not after what the server still holds
    return true;
}

bool Stream::play()
{
    std::lock_guard lock(m_ctl);
    if (m_freed)
        return false;
    m_voice.playing = true;
    m_playStarted = true;
    m_output->wake(); // opens the sound server's stream if it was closed
    { std::lock_guard barrier(m_decMutex); } // a decoder about to wait sees `playing` or the call
    m_decCond.notify_all();
    return true;
}

bool Stream::stop()
{
    std::lock_guard lock(m_ctl);
    if (m_freed)
        return false;
    m_voice.playing = false;
    m_output->quiet(); // silence at once, not after what the server still holds
    // Wakes a decoder waiting for voice space so that it sees `playing` cleared.
    m_decCond.notify_all();
    wakeNetwork(); // a reconnection being waited for or attempted ends
    return true;
}

DWORD Stream::isActive() const
{
    if (m_freed || !m_voice.playing || m_ended)
        return ACTIVE_STOPPED;
    // Stalled means the voice is empty while the decoder may still deliver.
    if (m_voice.bufferedFrames() == 0 && !m_decodeDone)
        return ACTIVE_STALLED;
    return ACTIVE_PLAYING;
}

DWORD Stream::level(DWORD ms, DWORD inMs) const
{
    if (isActive() == ACTIVE_STOPPED)
        return 0;
    // What is heard now (or inMs from now), not what was mixed last: the server holds a
    // few hundred ms.
    const std::size_t ahead = m_output->framesAhead();
    // At 44100 Hz, ms = 20 gives 882 frames. With inMs = 100 (4410 frames) and 17640 frames ahead,
    // the peak is taken 13230 frames back. When the output holds no more than `later`, the offset
    // is 0.
    const std::size_t later = std::size_t(inMs) * std::size_t(m_rate) / 1000;
    return m_voice.peakOver(std::size_t(ms) * std::size_t(m_rate) / 1000, ahead > later ? ahead - later : 0);
}

QWORD Stream::filePosition(DWORD mode) const
{
    // Locked because resetForAttempt replaces m_ring.
    std::lock_guard lock(m_stateMutex);
    switch (mode) {
    case FILEPOS_CURRENT: return m_ring->totalRead();
    case FILEPOS_DOWNLOAD: return m_downloaded.load();
    case FILEPOS_END: return m_ring->capacity();
    case FILEPOS_CONNECTED: return m_connected ? 1 : 0;
    case FILEPOS_BUFFER: return m_ring->size();
    // QWORD(-1) has all bits set.
    default: return QWORD(-1);
    }
}

const char *Stream::tags(DWORD type) const
{
    std::lock_guard lock(m_stateMutex);
    switch (type) {
    // An empty block is reported as null, not as an empty list.
    case TAG_HTTP: return m_httpTagBlock.empty() ? nullptr : m_httpTagBlock.c_str();
    case TAG_ICY: return m_icyTagBlock.empty() ? nullptr : m_icyTagBlock.c_str();
    case TAG_META:
        // Inside a META sync: the text that raised it (kept until the sync has run);
        // elsewhere the newest.
        if (std::this_thread::get_id() == m_cbThread.get_id() && m_syncMeta >= 0) {
            if (const char *own = m_meta.text(std::uint64_t(m_syncMeta)))
                return own;
        }
        return m_meta.newest();
    default: return nullptr;
    }
}

bool Stream::setVolume(float volume)
{
    m_voice.volume = std::clamp(volume, 0.f, 1.f);
    return true;
}

HSYNC Stream::addSync(HSYNC id, DWORD type, SYNCPROC proc, void *user)
{
    std::lock_guard lock(m_cbMutex);
    // Ids are not checked for duplicates. removeSync then removes only the first match.
    m_syncs.push_back({id, type, proc, user});
    return id;
}

bool Stream::removeSync(HSYNC id)
{
    std::lock_guard lock(m_cbMutex);
    const auto it = std::find_if(m_syncs.begin(), m_syncs.end(), [id](const Sync &s) { return s.id == id; });
    if (it == m_syncs.end())
        return false;
    m_syncs.erase(it);
    return true;
}

bool Stream::addFx(HFX id, int priority)
{
    m_voice.fx.add(id, priority);
    return true;
}

bool Stream::removeFx(HFX id)
{
    return m_voice.fx.remove(id);
}

bool Stream::fxParams(HFX id, DX8_PARAMEQ *out) const
{
    return m_voice.fx.params(id, out);
}

int Stream::setFxParams(HFX id, const DX8_PARAMEQ &params)
{
    return m_voice.fx.setParams(id, params);
}

// ---- callback thread ----

void Stream::post(Event::Kind kind, std::string bytes, std::uint64_t meta)
{
    {
        std::lock_guard lock(m_cbMutex);
        if (m_cbStop)
            return;
        // Only Data events are capped. Headers, metadata, ends and syncs are always queued. The
        // warning is given once per stream.
        if (kind == Event::Data && m_queuedBytes + bytes.size() > kMaxQueuedBytes) {
            // The download procedure cannot keep up; the sound must not wait for it.
            if (!m_dropWarned)
                qCWarning(lcAudio) << "download procedure too slow, dropping data";
            m_dropWarned = true;
            return;
        }
        m_queuedBytes += bytes.size();
        m_events.push_back(Event { kind, std::move(bytes), meta });
    }
    m_cbCond.notify_one();
}

void Stream::runSyncs(DWORD type, DWORD data)
{
    std::vector<Sync> due;
    {
        std::lock_guard lock(m_cbMutex);
        for (auto it = m_syncs.begin(); it != m_syncs.end();) {
            // The one-time bit is masked off for the match. One-time syncs are erased before they
            // run, so each fires once at most.
            if ((it->type & ~SYNC_ONETIME) == type) {
                due.push_back(*it);
                if (it->type & SYNC_ONETIME) {
                    it = m_syncs.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
    // Runs without m_cbMutex, so a procedure may add or remove syncs. A free stops the syncs that
    // remain.
    for (const Sync &s : due) {
        if (m_freed)
            return;
        s.proc(s.id, m_handle, data, s.user);
    }
}

void Stream::runCallbacks()
{
    for (;;) {
        Event ev;
        {
            std::unique_lock lock(m_cbMutex);
            m_cbCond.wait(lock, [this] { return m_cbStop || !m_events.empty(); });
            // Checked before the queue: events still queued at a stop are dropped.
            if (m_cbStop)
                return;
            ev = std::move(m_events.front());
            m_events.pop_front();
            m_queuedBytes -= ev.bytes.size();
        }
        if (m_freed)
            return;
        switch (ev.kind) {
        case Event::Header:
            // The procedure tells the parts apart by length: headers come with 0, data with their
            // size, and the end of the download as null.
            m_opt.proc(ev.bytes.c_str(), 0, m_opt.user);
            break;
        case Event::Data:
            m_opt.proc(ev.bytes.data(), DWORD(ev.bytes.size()), m_opt.user);
            break;
        case Event::DownloadEnd:
            m_opt.proc(nullptr, 0, m_opt.user);
            break;
        case Event::Meta: {
            // Set around the syncs so that tags(TAG_META) returns the text that raised them.
            // Afterwards m_meta may release older texts.
            m_syncMeta = std::int64_t(ev.meta);
            runSyncs(SYNC_META, 0);
            m_syncMeta = -1;
            std::lock_guard lock(m_stateMutex);
            m_meta.synced(ev.meta); // older texts may go now
            break;
        }
        case Event::Reconnect:
            runSyncs(SYNC_RECONNECT, DWORD(ev.meta));
            break;
        case Event::Device:
            runSyncs(SYNC_DEV_FAIL, DWORD(ev.meta));
            break;
        case Event::End:
            runSyncs(SYNC_END, 0);
            // Only after the END syncs, and only for an AUTOFREE stream that no sync has freed.
            if (autoFree() && onEnded && !m_freed)
                onEnded(m_handle);
            break;
        }
    }
}

} // namespace audio::detail
