// The network thread of a stream: one libcurl transfer driven through a multi
// handle, so that the thread can be woken (cancel, ring drained) and can pause the
// transfer while the ring is full. Everything here runs on the network thread
// unless a comment says otherwise.

#include "CurlAvio.h"
#include "Log.h"
#include "Playlist.h"
#include "Stream.h"

#include <curl/curl.h>

#include <QString>
#include <algorithm>

namespace audio::detail {

namespace {
constexpr std::size_t kSniffBytes = 1024; // enough to tell a playlist from audio
constexpr std::size_t kMaxPlaylistBytes = 256 * 1024;
constexpr std::size_t kMinRingBytes = 32 * 1024; // two of libcurl's largest write blocks
} // namespace

int mapCurlError(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_NONET;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return ERROR_SSL;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_FILEOPEN;
    default: return ERROR_UNKNOWN;
    }
}

namespace {
// The host part of a proxy text, for logs: never the credentials.
QString proxyHostForLog(const std::string &proxy)
{
    const auto at = proxy.rfind('@');
    return QString::fromStdString(at == std::string::npos ? proxy : proxy.substr(at + 1));
}
} // namespace

void Stream::wakeNetwork()
{
    // Any thread.
    std::lock_guard lock(m_multiMutex);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
    m_netWake.notify_all();
}

void Stream::fail(int error)
{
    std::lock_guard lock(m_stateMutex);
    if (m_phase == Phase::Connecting || m_phase == Phase::Audio) {
        m_phase = Phase::Failed;
        m_error = error;
    }
    m_stateCond.notify_all();
}

std::size_t Stream::onHeader(char *data, std::size_t size, std::size_t n, void *self)
{
    auto *s = static_cast<Stream *>(self);
    const std::string_view line = chompLine(std::string_view(data, size * n));
    if (parseStatusLine(line))
        s->m_headerLines.clear(); // a new response (after a redirect) starts
    if (!line.empty())
        s->m_headerLines.emplace_back(line);
    return size * n;
}

std::size_t Stream::onWrite(char *data, std::size_t size, std::size_t n, void *self)
{
    return static_cast<Stream *>(self)->write(data, size * n);
}

bool Stream::decideFromHeaders()
{
    auto *easy = static_cast<CURL *>(m_easy);
    char *effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string contentType =
            headerValue(m_headerLines, "content-type").value_or(std::string());
    const std::size_t metaint =
            parseMetaint(headerValue(m_headerLines, "icy-metaint").value_or("0"));
    const auto kbps = parseBitrate(headerValue(m_headerLines, "icy-br").value_or(std::string()));
    m_icy = IcyDemuxer(metaint);
    if (m_reconnecting) {
        // The same stream again: its tags, buffer and verdict stay; only audio will do.
        const BodyKind kind = classifyContentType(contentType);
        if (kind != BodyKind::Unknown && !isAudio(kind))
            return false;
        enterAudio();
        return true;
    }
    m_inbandTitles = metaint == 0; // Ogg streams carry their titles inside
    m_live = !headerValue(m_headerLines, "content-length").has_value();
    {
        std::lock_guard lock(m_stateMutex);
        m_effectiveUrl = effective ? effective : "";
        m_contentType = contentType;
        m_kind = classifyContentType(contentType);
        m_httpTags = m_headerLines;
        m_icyTags.clear();
        m_httpTagBlock.clear();
        m_icyTagBlock.clear();
        for (const auto &l : m_headerLines) {
            m_httpTagBlock += l;
            m_httpTagBlock += '\0';
            if (startsWithNoCase(l, "icy-")) {
                m_icyTags.push_back(l);
                m_icyTagBlock += l;
                m_icyTagBlock += '\0';
            }
        }
        if (kbps) {
            m_ring->setCapacity(std::max(kMinRingBytes, std::size_t(*kbps) * 1000 / 8 * 5));
            m_bitrateKnown = true;
        }
    }
    qCDebug(lcAudio) << "answer"
                     << QString::fromStdString(m_headerLines.empty() ? "" : m_headerLines.front())
                     << "type" << QString::fromStdString(contentType) << "metaint" << metaint;
    switch (m_kind) {
    case BodyKind::Mp3:
    case BodyKind::Aac:
    case BodyKind::Ogg:
    case BodyKind::Flac: enterAudio(); return true;
    case BodyKind::Pls:
    case BodyKind::M3u:
    case BodyKind::Asx:
        if (!m_opt.followPlaylists && m_kind != BodyKind::M3u) { // an M3U may be HLS, which plays
            fail(ERROR_FILEFORM);
            return false;
        }
        m_mode = Mode::Playlist;
        return true;
    default: m_mode = Mode::Sniff; return true;
    }
}

void Stream::enterAudio()
{
    m_mode = Mode::Audio;
    m_connected = true;
    m_audioSince = std::chrono::steady_clock::now();
    if (m_reconnecting) {
        post(Event::Reconnect, {}, 0); // before the first byte of the new connection
        return;
    }
    if (m_opt.proc && (m_opt.flags & STREAM_STATUS)) {
        for (const auto &l : m_headerLines)
            post(Event::Header, l);
    }
    std::lock_guard lock(m_stateMutex);
    if (m_phase == Phase::Connecting)
        m_phase = Phase::Audio;
    m_stateCond.notify_all();
}

// Decides what a body of unknown or textual type is, once enough of it is there.
void Stream::finishSniff()
{
    const PlaylistKind pk = detectPlaylist(m_contentType, m_effectiveUrl, m_sniff);
    if (pk != PlaylistKind::None) {
        if (!m_opt.followPlaylists && pk != PlaylistKind::Hls && pk != PlaylistKind::M3u) {
            fail(ERROR_FILEFORM);
            return;
        }
        m_mode = Mode::Playlist;
        m_playlistBody = std::move(m_sniff);
    } else if (m_kind == BodyKind::Html || m_kind == BodyKind::Text) {
        fail(ERROR_FILEFORM); // a web page, not a stream
    } else {
        std::string first = std::move(m_sniff);
        enterAudio();
        acceptAudio(first.data(), first.size());
    }
    m_sniff.clear();
}

void Stream::acceptAudio(const char *data, std::size_t n)
{
    switch (m_mode) {
    case Mode::Sniff:
        m_sniff.append(data, n);
        if (m_sniff.size() >= kSniffBytes)
            finishSniff();
        return;
    case Mode::Playlist:
        m_playlistBody.append(data,
                std::min(
                        n, kMaxPlaylistBytes - std::min(kMaxPlaylistBytes, m_playlistBody.size())));
        if (m_playlistBody.size() >= kMaxPlaylistBytes)
            m_playlistFull = true;
        return;
    case Mode::Audio:
        if (!m_pending.empty() || !m_ring->write(data, n))
            m_pending.append(data, n); // goes into the ring once the decoder made room
        m_downloaded += n;
        if (m_opt.proc)
            post(Event::Data, std::string(data, n));
        return;
    case Mode::Undecided: return;
    }
}

void Stream::acceptMeta(std::string text)
{
    if (text == m_lastMeta)
        return;
    m_lastMeta = text;
    publishMeta(std::move(text));
}

void Stream::publishMeta(std::string text)
{
    std::uint64_t number;
    {
        std::lock_guard lock(m_stateMutex);
        number = m_meta.add(std::move(text));
    }
    // The sync runs in stream order with the data: when it runs, the data before the
    // title change has gone to the download procedure, and it reads this very text.
    post(Event::Meta, {}, number);
}

std::size_t Stream::write(char *data, std::size_t n)
{
    if (m_cancel)
        return 0;
    m_lastData = std::chrono::steady_clock::now();
    if (m_mode == Mode::Undecided && !decideFromHeaders())
        return 0;
    const bool inStep = m_icy.feed(
            data, n, [this](const char *d, std::size_t len) { acceptAudio(d, len); },
            [this](std::string text) { acceptMeta(std::move(text)); });
    if (!inStep) {
        // A metadata block whose length lied: what follows would be metadata played as sound
        // and sound taken for metadata, for good. End this connection like a broken one (a
        // live stream that plays reconnects, any other ends); the audio before the block
        // stays as it came.
        qCWarning(lcAudio) << "ICY metadata out of step after" << m_downloaded.load()
                           << "audio bytes; ending the connection";
        return 0;
    }
    if (!m_pending.empty() && !m_paused) {
        // The ring is full: hold the transfer until the decoder has emptied half of it.
        // The block is taken (kept in m_pending), so libcurl does not deliver it again.
        m_paused = true;
        m_netPaused = true;
        curl_easy_pause(static_cast<CURL *>(m_easy), CURLPAUSE_RECV);
    }
    {
        std::lock_guard lock(m_stateMutex);
        if (m_phase == Phase::Failed)
            return 0;
    }
    if (m_playlistFull)
        return 0;
    return n;
}

Stream::TransferEnd Stream::transfer(const std::string &url)
{
    TransferEnd end;
    CURL *easy = curl_easy_init();
    CURLM *multi = curl_multi_init();
    if (!easy || !multi) {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
        end.result = CURLE_OUT_OF_MEMORY;
        end.finished = true;
        return end;
    }
    m_easy = easy;
    m_paused = false;
    m_netPaused = false;
    m_stalled = false;
    curl_slist *headers = curl_slist_append(nullptr, "Icy-MetaData: 1");
    curl_slist *aliases = curl_slist_append(nullptr, "ICY 200 OK");
    aliases = curl_slist_append(aliases, "ICY 200");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HTTP200ALIASES, aliases);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Kestrune/0.1");
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_opt.timeoutMs));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Stream::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Stream::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (!m_opt.proxy) {
        curl_easy_setopt(easy, CURLOPT_PROXY, ""); // direct, whatever the environment says
    } else if (!m_opt.proxy->empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, m_opt.proxy->c_str());
        qCDebug(lcAudio) << "via proxy" << proxyHostForLog(*m_opt.proxy);
    } // an empty text: libcurl takes the system's proxy settings from the environment
    curl_multi_add_handle(multi, easy);
    {
        std::lock_guard lock(m_multiMutex);
        m_multi = multi;
    }

    m_lastData = std::chrono::steady_clock::now();
    const auto stallLimit = std::chrono::milliseconds(m_opt.timeoutMs);
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!m_cancel) {
        if (m_reconnecting && m_mode != Mode::Audio && !m_voice.playing)
            break; // stopped while an attempt connects: no attempt is wanted any more
        int running = 0;
        curl_multi_perform(multi, &running);
        if (running == 0) {
            int left = 0;
            while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE)
                    result = msg->data.result;
            }
            finished = true;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_paused) {
            flushPending();
            if (m_pending.empty() && m_ring->size() <= m_ring->capacity() / 2) {
                m_paused = false;
                m_netPaused = false;
                m_lastData = now;
                curl_easy_pause(easy, CURLPAUSE_CONT);
                continue;
            }
        } else if (now - m_lastData > stallLimit) {
            m_stalled = true; // the server keeps the connection but sends nothing
            break;
        }
        if (!m_paused && m_mode == Mode::Audio && m_voice.playing
                && m_ring->size() >= m_ring->capacity() / 4) {
            // Well ahead: let the socket gather a few packets and read them in one go, a
            // few wake-ups a second instead of one per packet.
            std::unique_lock lock(m_multiMutex);
            m_netWake.wait_for(lock, kBatchWait, [this] { return m_cancel.load(); });
        }
        // Paused, the decoder wakes us once it has emptied half the ring (it checks after
        // every read, and we checked above after pausing: no wake-up is lost), and a stop
        // or cancel does; libcurl shortens the wait for timers of its own.
        curl_multi_poll(multi, nullptr, 0, m_paused ? 60000 : 100, nullptr);
    }
    if (!m_reconnecting && finished && result == CURLE_OK && m_mode == Mode::Undecided
            && !m_headerLines.empty())
        decideFromHeaders(); // an empty body: the headers alone decide
    {
        std::lock_guard lock(m_multiMutex);
        m_multi = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    curl_slist_free_all(aliases);
    m_easy = nullptr;

    if (finished && result != CURLE_OK && result != CURLE_WRITE_ERROR)
        qCDebug(lcAudio) << "transfer ended:" << curl_easy_strerror(result);
    end.finished = finished;
    end.result = result;
    return end;
}

void Stream::flushPending()
{
    if (m_pending.empty())
        return;
    const std::size_t room = m_ring->capacity() - m_ring->size();
    const std::size_t take = std::min(room, m_pending.size());
    if (take > 0 && m_ring->write(m_pending.data(), take))
        m_pending.erase(0, take);
}

void Stream::runNetwork(std::string url)
{
    const TransferEnd end = transfer(url);
    if (end.finished && end.result == CURLE_OUT_OF_MEMORY && m_mode == Mode::Undecided) {
        fail(ERROR_MEM);
        return;
    }
    const bool finished = end.finished;
    const auto result = CURLcode(end.result);
    if (m_mode == Mode::Sniff && finished
            && (result == CURLE_OK || result == CURLE_PARTIAL_FILE || !m_icy.inStep()))
        finishSniff(); // what came in step decides

    switch (m_mode) {
    case Mode::Playlist:
        if (finished && (result == CURLE_OK || m_playlistFull)) {
            std::lock_guard lock(m_stateMutex);
            if (m_phase == Phase::Connecting)
                m_phase = Phase::Playlist;
            m_stateCond.notify_all();
        } else {
            fail(m_stalled ? ERROR_TIMEOUT : mapCurlError(result));
        }
        break;
    case Mode::Audio:
        if (mayReconnect())
            keepAlive([&] {
                transfer(url);
                return true;
            });
        while (!m_pending.empty() && !m_cancel) { // the last bytes still go to the decoder
            const std::size_t before = m_pending.size();
            flushPending();
            if (m_pending.size() == before)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_connected = false;
        // The procedure hears of the end before the decoder can see it: else END (and
        // with AUTOFREE the stream's end) could overtake it.
        if (m_opt.proc)
            post(Event::DownloadEnd);
        m_ring->setEnded();
        break;
    default:
        fail(m_stalled             ? ERROR_TIMEOUT
                        : finished ? mapCurlError(result == CURLE_OK ? CURLE_GOT_NOTHING : result)
                                   : ERROR_TIMEOUT);
        break;
    }
}

// ---- reconnection (network thread) ----

bool Stream::mayReconnect() const
{
    return m_opt.reconnection && m_live && m_playStarted && m_voice.playing && !m_cancel && !m_freed
            && m_opt.reconnection->attempts.load() > 0;
}

bool Stream::waitBeforeAttempt(std::chrono::milliseconds delay)
{
    // Stop, free and a change of the configuration end the wait within a slice; the
    // bytes kept back from the broken connection go on into the ring meanwhile.
    const auto until = std::chrono::steady_clock::now() + delay;
    while (mayReconnect()) {
        flushPending();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        const auto slice = std::min<std::chrono::steady_clock::duration>(
                until - now, std::chrono::milliseconds(100));
        std::unique_lock lock(m_decMutex);
        m_decCond.wait_for(lock, slice, [this] { return m_cancel || !m_voice.playing; });
    }
    return false;
}

void Stream::keepAlive(const std::function<bool()> &again)
{
    // A connection that lasted starts the count of attempts anew; one that broke off
    // again soon after it came back goes on with the count, so a server that accepts
    // and drops at once gets no more than the attempts in all.
    constexpr auto kLasted = std::chrono::seconds(10);
    DWORD made = 0;
    for (;;) {
        m_connected = false;
        if (std::chrono::steady_clock::now() - m_audioSince >= kLasted)
            made = 0;
        qCDebug(lcAudio) << "connection broke off; reconnecting";
        do {
            const DWORD total = std::min<DWORD>(m_opt.reconnection->attempts.load(), 0xFFFF);
            if (!mayReconnect() || made >= total)
                return;
            ++made;
            post(Event::Reconnect, {}, made | total << 16);
            const auto first = std::chrono::milliseconds(m_opt.reconnection->delayMs.load());
            if (!waitBeforeAttempt(first * (1 << std::min<DWORD>(made - 1, 16))))
                return;
            m_reconnecting = true;
            m_mode = Mode::Undecided;
            m_headerLines.clear();
            if (!again())
                return;
        } while (m_mode != Mode::Audio);
    }
}

} // namespace audio::detail
