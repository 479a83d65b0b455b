// HLS master playlists: the input gives the master's own address and its body. A chosen
// variant comes only from a master, is an absolute http(s) address with a host that a
// playlist line and a request line can carry, and the one-variant master the engine
// writes from it chooses it again.
#include "FuzzCheck.h"
#include "HlsPlaylist.h"

#include <QUrl>
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

using namespace audio::detail;
using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string base = in.ConsumeRandomLengthString(200);
    const std::string master = in.ConsumeRemainingBytesAsString();

    for (const std::string_view b :
            { std::string_view(base), std::string_view("http://radio.example/hls/master.m3u8") }) {
        const std::optional<HlsVariant> chosen = chooseHlsVariant(master, b);
        if (!chosen)
            continue;
        FUZZ_CHECK(isHlsMaster(master));
        FUZZ_CHECK(chosen->bandwidth >= 0);
        FUZZ_CHECK(!chosen->url.empty());
        for (const char c : chosen->url)
            FUZZ_CHECK(
                    static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
        const QUrl parsed(QString::fromStdString(chosen->url), QUrl::StrictMode);
        FUZZ_CHECK(parsed.isValid());
        FUZZ_CHECK(parsed.scheme() == u"http"_s || parsed.scheme() == u"https"_s);
        FUZZ_CHECK(!parsed.host().isEmpty());

        const std::string again = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH="
                + std::to_string(chosen->bandwidth) + "\n" + chosen->url + "\n";
        const std::optional<HlsVariant> same = chooseHlsVariant(again, b);
        FUZZ_CHECK(same && same->url == chosen->url && same->bandwidth == chosen->bandwidth);
    }
    return 0;
}
