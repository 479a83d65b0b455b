/*
 * Serves libavformat's HLS requests with libcurl: routeRequestsThroughCurl installs ioOpen and
 * ioClose, ioOpen makes one Request per address, and each Request drives its own curl multi handle
 * in small steps (pump), gathers what the write callback receives in m_buf and hands it to the
 * demuxer through readPacket. The shared CurlRequests supplies the timeout, proxy, abort test,
 * waiting hook and ID3 receiver, and takes the last error code. fetchThroughCurl reads a whole
 * body into a string along the same path.
 */
#include "CurlAvio.h"

#include "Audio.h"
#include "IcyProtocol.h"
#include "Id3Title.h"
#include "Log.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>

namespace audio::detail {

namespace {

// Buffer size of each AVIOContext that ioOpen creates for a request.
constexpr int kBufferBytes = 32768;
constexpr std::size_t kMaxId3Bytes = 1 << 20; // a larger tag is passed over unread

using Clock = std::chrono::steady_clock;

// libavformat asks a request for "location", the address after redirects, to resolve the
// playlist's relative addresses. The AVIOContext has no such option: its class names this
// object as its child, which has.
struct LocationOption {
    const AVClass *avClass;
    char *location;
};

// Ended by a zeroed entry, as an AVOption table must be; the option reads the string at its offset
// inside a LocationOption.
const AVOption kLocationOptions[] = {
    [] {
        AVOption o {};
        o.name = "location";
        o.help = "the address after redirects";
        o.offset = offsetof(LocationOption, location);
        o.type = AV_OPT_TYPE_STRING;
        o.flags = AV_OPT_FLAG_DECODING_PARAM;
        return o;
    }(),
    AVOption {},
};

// av_opt finds an object's class through its first pointer, so avClass has to stay the first
// member of LocationOption.
const AVClass kLocationClass = [] {
    AVClass c {};
    c.class_name = "kestrune request";
    c.item_name = av_default_item_name;
    c.option = kLocationOptions;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}();

void *requestChild(void *obj, void *prev);

// Has no options of its own; child_next leads from the AVIOContext to the Request's
// LocationOption.
const AVClass kRequestIoClass = [] {
    AVClass c {};
    c.class_name = "kestrune request io";
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    c.child_next = &requestChild;
    return c;
}();

class Request {
public:
    explicit Request(CurlRequests &shared)
        : m_shared(shared)
    {
    }
    ~Request()
    {
        if (m_multi && m_easy)
            curl_multi_remove_handle(m_multi, m_easy);
        curl_easy_cleanup(m_easy);
        curl_multi_cleanup(m_multi);
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    // Starts the transfer and waits for its first bytes; an AVERROR when it fails.
    int open(const char *url, const AVDictionary *options);
    int read(std::uint8_t *buf, int size);

    LocationOption option { &kLocationClass, nullptr };

private:
    static std::size_t onWrite(char *data, std::size_t size, std::size_t n, void *self)
    {
        return static_cast<Request *>(self)->write(data, size * n);
    }
    std::size_t write(const char *data, std::size_t n);
    void peekId3(const char *data, std::size_t n);
    int pump();
    int failure();

    CurlRequests &m_shared;
    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    std::string m_buf; // received, not yet read
    std::size_t m_pos = 0;
    bool m_done = false;
    CURLcode m_result = CURLE_OK;
    std::int64_t m_offset = 0; // asked for the bytes from here on
    bool m_answerSeen = false;
    std::int64_t m_skip = 0; // the server ignored the range: what to drop
    std::string m_location;
    std::string m_head; // the ID3 tag being collected
    std::size_t m_tagEnd = 0; // its length once the header is read
    bool m_peek = true;
    Clock::time_point m_lastBytes = Clock::now();
    Clock::time_point m_waitSince = Clock::now(); // silence counts only while someone waits
};

// One child only: returned when prev is null, null on the next call, which ends the enumeration.
// io->opaque is the Request because ioOpen passes it as opaque.
void *requestChild(void *obj, void *prev)
{
    auto *io = static_cast<AVIOContext *>(obj);
    return prev ? nullptr : &static_cast<Request *>(io->opaque)->option;
}

// A missing key, or a value that does not start with a number, gives 0.
std::int64_t dictInt(const AVDictionary *options, const char *key)
{
    const AVDictionaryEntry *e = av_dict_get(options, key, nullptr, 0);
    return e ? std::strtoll(e->value, nullptr, 10) : 0;
}

int Request::open(const char *url, const AVDictionary *options)
{
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
    if (!m_easy || !m_multi)
        return AVERROR(ENOMEM);
    // The same settings as the stream's own transfer (StreamNet.cpp), without ICY.
    curl_easy_setopt(m_easy, CURLOPT_URL, url);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "Kestrune/0.1");
    curl_easy_setopt(m_easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    // curl gets only a connect timeout; a transfer that stalls later is caught by the timer in
    // pump.
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_shared.timeoutMs));
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Request::onWrite);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    // Null proxy forces a direct connection; an empty text sets nothing, leaving curl's own
    // default; anything else is the proxy address.
    if (!m_shared.proxy)
        curl_easy_setopt(m_easy, CURLOPT_PROXY, ""); // direct, whatever the environment says
    else if (!m_shared.proxy->empty())
        curl_easy_setopt(m_easy, CURLOPT_PROXY, m_shared.proxy->c_str());
    // A segment that is part of a file (EXT-X-BYTERANGE).
    m_offset = std::max<std::int64_t>(0, dictInt(options, "offset"));
    const std::int64_t end = dictInt(options, "end_offset");
    // Example: offset 100 and end 200 ask for "100-199"; offset 100 with no end asks for "100-",
    // to the end of the file; no offset and end 50 ask for "0-49".
    if (m_offset > 0 || end > 0) {
        const std::string range =
                std::to_string(m_offset) + "-" + (end > m_offset ? std::to_string(end - 1) : "");
        curl_easy_setopt(m_easy, CURLOPT_RANGE, range.c_str());
    }
    curl_multi_add_handle(m_multi, m_easy);
    m_lastBytes = m_waitSince = Clock::now();
    // Returns once the first bytes arrived or the transfer finished; the result is tested
    // afterwards, so a transfer that failed without a body is still reported.
    while (m_buf.empty() && !m_done) {
        if (const int rc = pump(); rc < 0)
            return rc;
    }
    if (m_result != CURLE_OK)
        return failure();
    char *effective = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
    // option.location points into m_location, so it stays valid only while the Request lives.
    m_location = effective ? effective : url;
    option.location = m_location.data();
    return 0;
}

int Request::read(std::uint8_t *buf, int size)
{
    // Restarted on each read, so time in which the demuxer asked for nothing does not count as a
    // stall.
    m_waitSince = Clock::now();
    for (;;) {
        if (m_pos < m_buf.size()) {
            const std::size_t n = std::min(std::size_t(size), m_buf.size() - m_pos);
            std::memcpy(buf, m_buf.data() + m_pos, n);
            m_pos += n;
            // The string is emptied once fully read, so it holds only the bytes not yet taken
            // rather than the whole transfer.
            if (m_pos == m_buf.size()) {
                m_buf.clear();
                m_pos = 0;
            }
            return int(n);
        }
        // Reached only with every received byte taken: end of file on success, otherwise the
        // mapped error.
        if (m_done)
            return m_result == CURLE_OK ? AVERROR_EOF : failure();
        if (const int rc = pump(); rc < 0)
            return rc;
    }
}

// One step of the transfer: what has arrived is taken; with nothing there, a short sleep
// that a wake-up ends early.
int Request::pump()
{
    if (m_shared.abort && m_shared.abort())
        return AVERROR_EXIT;
    // Stalled when the later of the last bytes and the start of this read lies beyond the timeout.
    // Example: timeout 5000 ms, last bytes 8 s ago, read started 2 s ago: not stalled yet.
    if (Clock::now() - std::max(m_lastBytes, m_waitSince)
            > std::chrono::milliseconds(m_shared.timeoutMs)) {
        qCDebug(lcAudio) << "HLS request stalled";
        m_shared.lastError = ERROR_TIMEOUT;
        return AVERROR(ETIMEDOUT);
    }
    int running = 0;
    curl_multi_perform(m_multi, &running);
    // No running transfer means it finished; its result comes from the DONE message, and m_done is
    // set even if none is found.
    if (running == 0) {
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg == CURLMSG_DONE)
                m_result = msg->data.result;
        }
        m_done = true;
        return 0;
    }
    // Sleeps only when no unread bytes are left; the waiting hook is given the multi handle for
    // the length of the poll, at most 100 ms, and null after it.
    if (m_buf.size() == m_pos) {
        if (m_shared.waiting)
            m_shared.waiting(m_multi);
        curl_multi_poll(m_multi, nullptr, 0, 100, nullptr);
        if (m_shared.waiting)
            m_shared.waiting(nullptr);
    }
    return 0;
}

// Sets the shared error from the curl result and turns it into an AVERROR: 404 and 403 have their
// own codes, other statuses from 500 up are server errors, and the remaining HTTP errors count as
// 4xx.
int Request::failure()
{
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    m_shared.lastError = mapCurlError(m_result);
    qCDebug(lcAudio) << "HLS request failed:" << curl_easy_strerror(m_result) << "status" << status;
    if (m_result == CURLE_HTTP_RETURNED_ERROR) {
        if (status == 404)
            return AVERROR_HTTP_NOT_FOUND;
        if (status == 403)
            return AVERROR_HTTP_FORBIDDEN;
        return status >= 500 ? AVERROR_HTTP_SERVER_ERROR : AVERROR_HTTP_OTHER_4XX;
    }
    return m_result == CURLE_OPERATION_TIMEDOUT ? AVERROR(ETIMEDOUT) : AVERROR(EIO);
}

// Always returns the full count to curl, even when bytes were dropped, because any other count
// makes libcurl abort the transfer.
std::size_t Request::write(const char *data, std::size_t n)
{
    m_lastBytes = Clock::now();
    const std::size_t taken = n;
    if (!m_answerSeen) {
        m_answerSeen = true;
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        // A 200 answer to a range request means the whole file came, so the first m_offset bytes
        // are thrown away.
        if (m_offset > 0 && status == 200)
            m_skip = m_offset; // the whole file came instead of the range
    }
    if (m_skip > 0) {
        // The skip may span several callbacks; m_skip keeps what is still to drop.
        const std::size_t skip = std::size_t(std::min<std::int64_t>(m_skip, std::int64_t(n)));
        data += skip;
        n -= skip;
        m_skip -= std::int64_t(skip);
    }
    if (n > 0) {
        if (m_peek)
            peekId3(data, n);
        m_buf.append(data, n);
    }
    return taken;
}

// Collects the ID3v2 tags a body starts with (packed audio carries its titles there) and
// hands each one on; the bytes themselves go to the demuxer unchanged.
void Request::peekId3(const char *data, std::size_t n)
{
    while (m_peek && n > 0) {
        // The 10 header bytes stay in m_head, so m_tagEnd counts the whole tag, header included,
        // and collection goes on until m_head reaches it.
        const std::size_t target = m_tagEnd == 0 ? 10 : m_tagEnd;
        const std::size_t take = std::min(n, target - m_head.size());
        m_head.append(data, take);
        data += take;
        n -= take;
        if (m_head.size() < target)
            return;
        if (m_tagEnd == 0) {
            m_tagEnd = id3TagLength(m_head);
            // No tag, or one beyond the limit, ends the peeking for this request for good and
            // releases the collected bytes.
            if (m_tagEnd == 0 || m_tagEnd > kMaxId3Bytes) {
                m_peek = false;
                m_head.clear();
                m_head.shrink_to_fit();
            }
        } else {
            if (m_shared.onId3)
                m_shared.onId3(m_head);
            m_head.clear();
            // The next 10 bytes are examined again, as the header of a possible further tag.
            m_tagEnd = 0; // another tag may follow
        }
    }
}

int readPacket(void *opaque, std::uint8_t *buf, int size)
{
    return static_cast<Request *>(opaque)->read(buf, size);
}

int ioOpen(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options)
{
    *pb = nullptr;
    auto *shared = static_cast<CurlRequests *>(s->opaque);
    // Needs the CurlRequests that routeRequestsThroughCurl stored in s->opaque; write access is
    // refused.
    if (!shared || (flags & AVIO_FLAG_WRITE))
        return AVERROR(EPERM);
    const std::string_view address(url);
    if (startsWithNoCase(address, "data:")) {
        // An init section written into the playlist: no network involved.
        AVDictionary *opts = nullptr;
        av_dict_set(&opts, "protocol_whitelist", "data", 0);
        // Opened by libavformat's own data protocol, and only that protocol is allowed.
        const int rc = avio_open2(pb, url, AVIO_FLAG_READ, &s->interrupt_callback, &opts);
        av_dict_free(&opts);
        return rc;
    }
    if (!startsWithNoCase(address, "http://") && !startsWithNoCase(address, "https://")) {
        // Encrypted segments ("crypto+") and local files are not played.
        qCDebug(lcAudio) << "HLS request refused:"
                         << QString::fromStdString(
                                    std::string(address.substr(0, address.find(':'))));
        return AVERROR_PROTOCOL_NOT_FOUND;
    }
    // The unique_ptr frees the Request on any failure until the AVIOContext exists; after release
    // it belongs to that context's opaque and ioClose deletes it.
    auto request = std::make_unique<Request>(*shared);
    if (const int rc = request->open(url, options ? *options : nullptr); rc < 0)
        return rc;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferBytes));
    AVIOContext *io = buffer ? avio_alloc_context(
                              buffer, kBufferBytes, 0, request.get(), &readPacket, nullptr, nullptr)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    // Set so that libavformat can ask this context for "location" and reach the Request's option
    // object.
    io->av_class = &kRequestIoClass;
    io->seekable = 0;
    request.release();
    *pb = io;
    return 0;
}

int ioClose(AVFormatContext *, AVIOContext *pb)
{
    if (!pb)
        return 0;
    // Contexts that ioOpen did not make itself, such as those for data: addresses, are closed by
    // avio_close.
    if (pb->read_packet != &readPacket)
        return avio_close(pb);
    delete static_cast<Request *>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
}

} // namespace

void routeRequestsThroughCurl(AVFormatContext *fmt, CurlRequests *requests)
{
    fmt->opaque = requests;
    fmt->io_open = &ioOpen;
    fmt->io_close2 = &ioClose;
}

// The temporary format context serves only to carry the shared requests into ioOpen. A body past
// `limit` gives AVERROR_INVALIDDATA, holding up to one more 4096-byte chunk; end of file becomes
// 0; when the open fails, `body` is left as it was.
int fetchThroughCurl(CurlRequests &requests, const std::string &url, std::string *body,
        std::size_t limit)
{
    AVFormatContext *fmt = avformat_alloc_context();
    if (!fmt)
        return AVERROR(ENOMEM);
    routeRequestsThroughCurl(fmt, &requests);
    AVIOContext *pb = nullptr;
    int rc = ioOpen(fmt, &pb, url.c_str(), AVIO_FLAG_READ, nullptr);
    if (rc >= 0) {
        body->clear();
        unsigned char buf[4096];
        while ((rc = avio_read(pb, buf, int(sizeof buf))) > 0) {
            body->append(reinterpret_cast<const char *>(buf), std::size_t(rc));
            if (body->size() > limit) {
                rc = AVERROR_INVALIDDATA;
                break;
            }
        }
        if (rc == AVERROR_EOF)
            rc = 0;
        ioClose(fmt, pb);
    }
    avformat_free_context(fmt);
    return rc;
}

} // namespace audio::detail
