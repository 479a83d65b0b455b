// Playlists (PLS, M3U, ASX, M3U8): the input gives the Content-Type, the playlist's
// own address and the body. What is followed must be an http(s) address with a host
// and nothing in it that a request line cannot carry; HLS and non-playlists give none.
#include "Playlist.h"
#include "FuzzCheck.h"

#include <QUrl>
#include <fuzzer/FuzzedDataProvider.h>

using namespace audio::detail;
using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string contentType = in.ConsumeRandomLengthString(64);
    const std::string url = in.ConsumeRandomLengthString(200);
    const std::string body = in.ConsumeRemainingBytesAsString();

    const PlaylistKind detected = detectPlaylist(contentType, url, body);
    for (const PlaylistKind kind : { detected, PlaylistKind::Pls, PlaylistKind::M3u,
                 PlaylistKind::Asx, PlaylistKind::Hls }) {
        for (const std::string_view base :
                { std::string_view(url), std::string_view("http://base.example/dir/list.pls") }) {
            const std::vector<std::string> entries = parsePlaylist(kind, body, base);
            if (kind == PlaylistKind::Hls || kind == PlaylistKind::None)
                FUZZ_CHECK(entries.empty());
            for (const std::string &entry : entries) {
                for (const char c : entry)
                    FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20
                            && static_cast<unsigned char>(c) < 0x7F);
                const QUrl parsed(QString::fromStdString(entry), QUrl::StrictMode);
                FUZZ_CHECK(parsed.isValid());
                FUZZ_CHECK(parsed.scheme() == u"http"_s || parsed.scheme() == u"https"_s);
                FUZZ_CHECK(!parsed.host().isEmpty());
            }
        }
    }
    return 0;
}
