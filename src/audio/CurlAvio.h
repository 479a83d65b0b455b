#pragma once
// Every request of libavformat's HLS demuxer (playlists, segments, init sections) as an
// AVIOContext over libcurl, with the stream's proxy, TLS verification, user agent and
// time-outs: the format context's io_open/io_close2 open and close them.
//
// One request reads one HTTP(S) resource; read() drives its transfer on the calling
// thread and returns as soon as bytes are there. Used on one thread only (the stream's
// HLS thread); `waiting` tells the stream which transfer that thread sleeps on, so that
// cancel and the decoder can wake it.

extern "C" {
#include <libavformat/avformat.h>
}

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace audio::detail {

// The engine's error code for a libcurl result (StreamNet.cpp).
int mapCurlError(CURLcode rc);

// What the requests of one format context share. Outlives the context.
struct CurlRequests {
    std::optional<std::string> proxy; // nullopt direct, "" the system's settings
    int timeoutMs = 5000; // to connect, and the longest silence of a transfer
    std::function<bool()> abort; // polled while waiting: true gives up at once
    std::function<void(CURLM *)> waiting; // the transfer waited on, null once awake
    std::function<void(std::string_view tag)> onId3; // each ID3v2 tag a body starts with
    int lastError = 0; // engine code of the last request that failed
};

// From now on every request of `fmt` goes through libcurl with these settings.
void routeRequestsThroughCurl(AVFormatContext *fmt, CurlRequests *requests);

// One resource read whole through the same requests (a playlist read again after a
// break); at most `limit` bytes. 0 or a negative AVERROR.
int fetchThroughCurl(CurlRequests &requests, const std::string &url, std::string *body,
        std::size_t limit);

} // namespace audio::detail
