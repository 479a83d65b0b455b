/*
 * Probes one station address as a chain of libcurl requests: the address with its redirects
 * followed by hand, then a playlist's first entry or an HLS media list and its first segment,
 * until libavformat recognises audio or a limit ends the probe. start() and finished() hand the
 * caller the next easy handle, and request() resets that one handle and clears the per-request
 * state each time. onHeader and onBody gather the answer under byte caps, and openSocket refuses a
 * numeric address before any socket exists. finished() and afterBody() choose the next step, and
 * every ending goes through fail() or succeed(), which record the elapsed time and return null to
 * stop the chain.
 */
#include "StationProbe.h"

#include "HlsPlaylist.h"
#include "IcyProtocol.h"
#include "Playlist.h"

#include <QUrl>

#include <curl/curl.h>
#include <sys/socket.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace audio::detail;

namespace {

// Status lines of ICY servers count as HTTP/1.0 200.
curl_slist *icyAliases()
{
    // Built once per process and never freed, so each handle that names the list through
    // CURLOPT_HTTP200ALIASES can keep using it; C++ makes the one-time initialisation thread-safe.
    static curl_slist *aliases = [] {
        curl_slist *a = curl_slist_append(nullptr, "ICY 200 OK");
        return curl_slist_append(a, "ICY 200");
    }();
    return aliases;
}

QString fromHeader(const std::vector<std::string> &headers, std::string_view name)
{
    // Servers send names in Latin-1 or UTF-8; take UTF-8 when it is valid.
    const std::string v = headerValue(headers, name).value_or(std::string());
    // The value is cut to 200 bytes before decoding; a cut inside a multi-byte UTF-8 sequence
    // yields a replacement character and so falls back to Latin-1.
    const QByteArray bytes = QByteArray::fromStdString(v).left(200);
    const QString utf8 = QString::fromUtf8(bytes);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(bytes) : utf8;
}

std::string resolve(const std::string &base, const std::string &relative)
{
    const QUrl url =
            QUrl(QString::fromStdString(base)).resolved(QUrl(QString::fromStdString(relative)));
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// Applied to the start address, every redirect target and each HLS segment, so only http and https
// ever reach libcurl.
bool isHttp(const std::string &url)
{
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

// The first segment of an HLS media playlist, resolved; empty when it names none.
std::string firstSegment(std::string_view body, const std::string &base)
{
    std::size_t pos = 0;
    while (pos < body.size()) {
        // A last line with no newline is still read, because end becomes body.size(); after it,
        // pos = end + 1 passes the size and the loop stops.
        std::size_t end = body.find('\n', pos);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view line = body.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        // Tags and comments start with '#', so the first other non-empty line is the segment URI.
        if (!line.empty() && line.front() != '#')
            return resolve(base, std::string(line));
        pos = end + 1;
    }
    return {};
}

QString curlReason(int code)
{
    // German texts for the operator; any other code keeps libcurl's own text in parentheses.
    switch (CURLcode(code)) {
    case CURLE_COULDNT_RESOLVE_HOST: return u"Rechnername unbekannt"_s;
    case CURLE_COULDNT_CONNECT: return u"Verbindung abgelehnt"_s;
    case CURLE_OPERATION_TIMEDOUT: return u"Zeit abgelaufen"_s;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return u"TLS-Fehler"_s;
    case CURLE_GOT_NOTHING: return u"leere Antwort"_s;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return u"Verbindung abgebrochen"_s;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: return u"keine HTTP-Antwort"_s;
    default:
        return u"Übertragungsfehler ("_s + QString::fromLatin1(curl_easy_strerror(CURLcode(code)))
                + u')';
    }
}

// Read state for libavformat's custom input: the string is not owned and must outlive the format
// context, and pos is the next unread byte.
struct MemoryReader {
    const std::string *bytes;
    std::size_t pos = 0;
};

int readMemory(void *opaque, std::uint8_t *buf, int size)
{
    auto *r = static_cast<MemoryReader *>(opaque);
    // pos only grows by n, which is at most what remains, so the subtraction never underflows.
    const std::size_t n = std::min<std::size_t>(std::size_t(size), r->bytes->size() - r->pos);
    // AVERROR_EOF rather than 0 tells libavformat that the input has ended.
    if (n == 0)
        return AVERROR_EOF;
    std::memcpy(buf, r->bytes->data() + r->pos, n);
    r->pos += n;
    return int(n);
}

} // namespace

bool analyseAudio(const std::string &bytes, QString *codec, int *kbps)
{
    if (bytes.size() < 64)
        return false;
    constexpr int kBuffer = 4096;
    MemoryReader reader { &bytes };
    // libavformat may free or replace this buffer, so it comes from av_malloc and is freed later
    // through io->buffer, not through this pointer.
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBuffer));
    AVIOContext *io =
            avio_alloc_context(buffer, kBuffer, 0, &reader, &readMemory, nullptr, nullptr);
    AVFormatContext *fmt = avformat_alloc_context();
    if (!io || !fmt) {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
        avformat_free_context(fmt);
        return false;
    }
    fmt->pb = io;
    // With the custom-IO flag, avformat_close_input leaves pb alone, so io is freed at the end by
    // this function.
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The probe may look at every byte that was read, and stream analysis stops after two seconds
    // of media.
    fmt->probesize = int64_t(bytes.size());
    fmt->max_analyze_duration = 2 * AV_TIME_BASE;
    bool found = false;
    // A null URL and format make libavformat guess the container from the bytes that pb supplies.
    if (avformat_open_input(&fmt, nullptr, nullptr, nullptr) == 0) {
        if (avformat_find_stream_info(fmt, nullptr) >= 0) {
            for (unsigned i = 0; i < fmt->nb_streams && !found; ++i) {
                const AVCodecParameters *par = fmt->streams[i]->codecpar;
                if (par->codec_type != AVMEDIA_TYPE_AUDIO || par->codec_id == AV_CODEC_ID_NONE)
                    continue;
                found = true;
                *codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
                // The stream's own bit rate comes first, then the container's; both are in bit/s.
                const int64_t rate = par->bit_rate > 0 ? par->bit_rate : fmt->bit_rate;
                *kbps = rate > 0 && rate < 10'000'000 ? int((rate + 500) / 1000) : 0;
            }
        }
        avformat_close_input(&fmt);
    } else {
        avformat_free_context(fmt); // open_input frees it on failure; null then
    }
    // io is freed only after fmt, which read through it.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return found;
}

StationProbe::StationProbe(QString url, ProbeLimits limits)
    : m_url(std::move(url))
    , m_limits(limits)
    , m_started(std::chrono::steady_clock::now())
{
    // Without any redirect, the result names the address exactly as it was given.
    m_result.finalUrl = m_url;
}

StationProbe::~StationProbe()
{
    if (m_easy)
        curl_easy_cleanup(m_easy);
}

int StationProbe::remainingMs() const
{
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_started)
                              .count();
    // Clamped at 0: with totalMs 15000 and 16200 ms used, the result is 0, not -1200.
    return int(std::max<long long>(0, m_limits.totalMs - used));
}

CURL *StationProbe::start()
{
    const std::string url = m_url.trimmed().toStdString();
    if (!isHttp(url))
        return fail(u"keine http- oder https-Adresse"_s);
    return request(url, Step::Address);
}

namespace {
curl_socket_t openSocketFor(void *clientp, curlsocktype purpose, curl_sockaddr *address);
} // namespace

CURL *StationProbe::request(const std::string &url, Step step)
{
    // Each request gets only what is left of the whole probe's time, used both for the connect
    // timeout and as its transfer timeout.
    const int left = remainingMs();
    if (left <= 0)
        return fail(u"Zeit abgelaufen"_s);
    // m_seen spans the whole probe, so a playlist entry that repeats an address already requested
    // also fails as a loop.
    if (!m_seen.insert(url).second)
        return fail(u"Weiterleitung im Kreis"_s);
    m_step = step;
    m_requestUrl = url;
    m_headers.clear();
    m_headerBytes = 0;
    m_headerTooLarge = false;
    m_body.clear();
    m_bodyCap = 0;
    m_bodyFull = false;
    m_audioAnswer = false;
    // A single handle serves every request; curl_easy_reset clears its options but keeps its
    // connection and DNS caches.
    if (!m_easy)
        m_easy = curl_easy_init();
    else
        curl_easy_reset(m_easy);
    if (!m_easy)
        return fail(u"kein Speicher"_s);
    CURL *e = m_easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Restricts libcurl to http and https for this URL itself, too.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L); // followed here, to see each hop
    curl_easy_setopt(e, CURLOPT_HTTP200ALIASES, icyAliases());
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Kestrune/0.1 (Senderpruefung)");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy disables every proxy, including one set in the environment, so the connection
    // goes to the station and openSocket judges the station's own address.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(m_limits.connectMs, left)));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(left));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &StationProbe::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &StationProbe::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    // Cleared for each request, so a refusal cannot be reported for a later request that fails for
    // another reason.
    m_refused.clear();
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &openSocketFor);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
    return e;
}

std::size_t StationProbe::onHeader(char *data, std::size_t size, std::size_t n, void *self)
{
    auto *p = static_cast<StationProbe *>(self);
    const std::size_t bytes = size * n;
    // Counted over every header line of the answer, interim ones included; returning 0 makes
    // libcurl abort, and finished() reports that before looking at the libcurl code.
    p->m_headerBytes += bytes;
    if (p->m_headerBytes > p->m_limits.maxHeaderBytes) {
        p->m_headerTooLarge = true;
        return 0;
    }
    const std::string_view line = chompLine(std::string_view(data, bytes));
    // Each new status line, such as "HTTP/1.1 100 Continue" followed by the real answer, drops the
    // headers gathered so far.
    if (parseStatusLine(line))
        p->m_headers.clear(); // an interim answer (100) before the real one
    // The empty line that ends the headers is not kept.
    if (!line.empty())
        p->m_headers.emplace_back(line);
    return bytes;
}

std::size_t StationProbe::onBody(char *data, std::size_t size, std::size_t n, void *self)
{
    auto *p = static_cast<StationProbe *>(self);
    const std::size_t bytes = size * n;
    // The first body call of a request: a cap of 0 means it is not yet set, and it is set here
    // only once per request.
    if (p->m_bodyCap == 0) {
        // The headers are complete: an audio answer is read as far as the codec probe
        // needs, anything else as far as a playlist may be long.
        const std::string type = headerValue(p->m_headers, "content-type").value_or(std::string());
        p->m_audioAnswer = isAudio(classifyContentType(type));
        p->m_bodyCap = p->m_audioAnswer ? p->m_limits.audioBytes : p->m_limits.maxPlaylistBytes;
        if (p->m_result.firstAudioMs < 0 && p->m_audioAnswer)
            p->m_result.firstAudioMs = p->m_limits.totalMs - p->remainingMs();
    }
    // The body never grows past the cap, so room is never negative.
    const std::size_t room = p->m_bodyCap - p->m_body.size();
    p->m_body.append(data, std::min(room, bytes));
    if (p->m_body.size() >= p->m_bodyCap) {
        p->m_bodyFull = true;
        // Taking fewer bytes than offered makes libcurl end with CURLE_WRITE_ERROR, which
        // finished() recognises through m_bodyFull.
        return 0; // enough: a stream never ends by itself
    }
    return bytes;
}

CURL *StationProbe::fail(const QString &reason)
{
    m_result.ok = false;
    m_result.failure = reason;
    // Derived from remainingMs, so elapsedMs never exceeds totalMs.
    m_result.elapsedMs = m_limits.totalMs - remainingMs();
    return nullptr;
}

CURL *StationProbe::succeed()
{
    m_result.ok = true;
    m_result.failure.clear();
    m_result.elapsedMs = m_limits.totalMs - remainingMs();
    return nullptr;
}

namespace {
// libcurl's exact callback type, handing on to the probe.
curl_socket_t openSocketFor(void *clientp, curlsocktype purpose, curl_sockaddr *address)
{
    // The header declares openSocket with int and void*, so it needs no libcurl types.
    return StationProbe::openSocket(clientp, int(purpose), address);
}
} // namespace

int StationProbe::openSocket(void *self, int purpose, void *address)
{
    auto *probe = static_cast<StationProbe *>(self);
    auto *target = static_cast<curl_sockaddr *>(address);
    // Only IP connections are judged; sockets of any other purpose are made without a check.
    if (purpose == CURLSOCKTYPE_IPCXN) {
        std::string numeric;
        const std::string refused = refusedTarget(&target->addr, probe->m_limits.targets, &numeric);
        if (!refused.empty()) {
            // Kept as the refusal text joined to the numeric address; finished() reports it in
            // place of libcurl's code when the transfer fails.
            probe->m_refused = refused + ": " + numeric;
            return CURL_SOCKET_BAD; // libcurl tries the name's next address, if any
        }
    }
    // A socket is created with the family, type and protocol that libcurl asked for.
    return ::socket(target->family, target->socktype, target->protocol);
}

CURL *StationProbe::finished(int curlCode)
{
    // Checked first, because a header overflow also ends the transfer with a libcurl error code.
    if (m_headerTooLarge)
        return fail(u"Kopfzeilen zu groß"_s);
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    // The body cap alone ends the transfer on purpose; a header overflow was already handled
    // above.
    const bool stoppedOnPurpose = curlCode == CURLE_WRITE_ERROR && m_bodyFull;
    // Only a transfer that ended or that we stopped with enough bytes counts: a station
    // too slow to deliver them within the deadline fails like one that never answers.
    if (curlCode != CURLE_OK && !stoppedOnPurpose)
        return fail(m_refused.empty() ? curlReason(curlCode) : QString::fromStdString(m_refused));
    m_result.httpStatus = int(status);
    if (status >= 300 && status < 400) {
        const std::string location = headerValue(m_headers, "location").value_or(std::string());
        if (location.empty())
            return fail(u"Weiterleitung ohne Ziel"_s);
        // Counts the redirects of one step; afterBody resets it, so with maxRedirects 5 the sixth
        // redirect of a step fails.
        if (++m_redirects > m_limits.maxRedirects)
            return fail(u"zu viele Weiterleitungen"_s);
        const std::string next = resolve(m_requestUrl, location);
        if (!isHttp(next))
            return fail(u"Weiterleitung auf keine http-Adresse"_s);
        // Only the station address's own redirects shape finalUrl and permanent; redirects of a
        // later step do not.
        if (m_step == Step::Address) {
            const bool permanent = status == 301 || status == 308;
            // Stays true only while every hop was 301 or 308: a 301 followed by a 302 gives false.
            m_result.permanent = m_result.redirected ? m_result.permanent && permanent : permanent;
            m_result.redirected = true;
            m_result.finalUrl = QString::fromStdString(next);
        }
        return request(next, m_step);
    }
    // Also catches 1xx, and 0 when no status was read.
    if (status < 200 || status >= 300)
        return fail(u"HTTP "_s + QString::number(status));
    return afterBody();
}

CURL *StationProbe::afterBody()
{
    const std::string type = headerValue(m_headers, "content-type").value_or(std::string());
    // Headers of HLS steps are ignored, and a playlist entry's headers overwrite those of the
    // address.
    if (m_step == Step::Address || m_step == Step::PlaylistEntry) {
        m_result.contentType = QString::fromLatin1(QByteArray::fromStdString(type).left(100));
        m_result.icyName = fromHeader(m_headers, "icy-name");
        m_result.icyGenre = fromHeader(m_headers, "icy-genre");
        m_result.icyBitrate =
                parseBitrate(headerValue(m_headers, "icy-br").value_or(std::string())).value_or(0);
    }
    // Tested before the count goes up, so maxSteps 4 allows four requests after the first.
    const bool nextStepAllowed = m_steps < m_limits.maxSteps;
    const PlaylistKind kind =
            m_audioAnswer ? PlaylistKind::None : detectPlaylist(type, m_requestUrl, m_body);
    // A list that reached the cap may be cut off, so it fails instead of being used in part.
    if (kind != PlaylistKind::None && m_bodyFull)
        return fail(u"Wiedergabeliste zu groß"_s);
    m_redirects = 0;
    if (kind == PlaylistKind::Hls) {
        m_result.hls = true;
        if (!nextStepAllowed)
            return fail(u"zu viele Schritte"_s);
        ++m_steps;
        if (isHlsMaster(m_body)) {
            const auto variant = chooseHlsVariant(m_body, m_requestUrl);
            if (!variant)
                return fail(u"HLS ohne Audiovariante"_s);
            if (variant->bandwidth > 0 && m_result.icyBitrate == 0)
                m_result.icyBitrate = int((variant->bandwidth + 500) / 1000);
            return request(variant->url, Step::HlsMedia);
        }
        const std::string segment = firstSegment(m_body, m_requestUrl);
        if (segment.empty())
            return fail(u"HLS-Liste ohne Segment"_s);
        if (!isHttp(segment))
            return fail(u"HLS-Segment ohne http-Adresse"_s);
        return request(segment, Step::HlsSegment);
    }
    if (kind != PlaylistKind::None) {
        if (m_step == Step::HlsSegment)
            return fail(u"HLS-Segment ist eine Liste"_s);
        m_result.playlist = true;
        const std::vector<std::string> entries = parsePlaylist(kind, m_body, m_requestUrl);
        if (entries.empty())
            return fail(u"Wiedergabeliste ohne Adresse"_s);
        if (!nextStepAllowed)
            return fail(u"zu viele Schritte"_s);
        ++m_steps;
        // Only the first entry is tried.
        return request(entries.front(), Step::PlaylistEntry);
    }
    const BodyKind bodyKind = classifyContentType(type);
    // Any other type, an unknown one included, goes to the codec probe.
    if (bodyKind == BodyKind::Html || bodyKind == BodyKind::Text)
        return fail(u"Webseite statt Audio"_s);
    // Covers answers whose type was not audio, for which onBody did not set the time.
    if (m_result.firstAudioMs < 0)
        m_result.firstAudioMs = m_limits.totalMs - remainingMs();
    QString codec;
    int kbps = 0;
    if (!analyseAudio(m_body, &codec, &kbps))
        return fail(m_body.empty() ? u"keine Daten"_s : u"keine erkennbaren Audiodaten"_s);
    m_result.codec = codec;
    // A segment's rate is an estimate over a few seconds; the announced one is better.
    m_result.streamBitrate = m_step == Step::HlsSegment ? 0 : kbps;
    return succeed();
}
