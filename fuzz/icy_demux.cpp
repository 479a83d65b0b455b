// ICY demuxing with split reads. The input gives icy-metaint, the sizes of the reads
// and the bytes on the wire. Whatever the split: the audio that comes out is the input
// without its metadata blocks, every non-empty block becomes one event after exactly
// the audio before it, and no audio piece crosses a block; a block that is out of step
// ends it all (no event, nothing after it, and the demuxer says so from then on).
#include "FuzzCheck.h"
#include "IcyProtocol.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <utility>
#include <vector>

using audio::detail::IcyDemuxer;
using audio::detail::isMetaBlockInStep;

namespace {

struct Output {
    std::string audio;
    // Each event with the number of audio bytes delivered before it.
    std::vector<std::pair<std::size_t, std::string>> metas;
    bool inStep = true;
};

// The stream read in one go, straight from the protocol's rules.
Output reference(const std::string &wire, std::size_t metaint)
{
    Output out;
    if (metaint == 0) {
        out.audio = wire;
        return out;
    }
    std::size_t pos = 0;
    while (pos < wire.size()) {
        const std::size_t n = std::min(metaint, wire.size() - pos);
        out.audio.append(wire, pos, n);
        pos += n;
        if (pos == wire.size())
            break;
        const std::size_t length = static_cast<unsigned char>(wire[pos++]) * 16u;
        if (length > wire.size() - pos)
            break; // the stream ends inside the block: no event
        std::string text = wire.substr(pos, length);
        pos += length;
        if (!isMetaBlockInStep(text)) {
            out.inStep = false;
            break;
        }
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        if (!text.empty())
            out.metas.emplace_back(out.audio.size(), std::move(text));
    }
    return out;
}

Output demux(const std::string &wire, std::size_t metaint, const std::vector<std::size_t> &reads)
{
    Output out;
    IcyDemuxer d(metaint);
    const auto onAudio = [&](const char *p, std::size_t n) {
        FUZZ_CHECK(n > 0);
        if (metaint > 0) {
            // The piece lies inside one stretch of metaint audio bytes.
            const std::size_t first = out.audio.size();
            FUZZ_CHECK(first / metaint == (first + n - 1) / metaint);
        }
        out.audio.append(p, n);
    };
    const auto onMeta = [&](std::string text) {
        FUZZ_CHECK(!text.empty() && text.back() != '\0');
        out.metas.emplace_back(out.audio.size(), std::move(text));
    };
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < wire.size(); ++i) {
        const std::size_t n =
                reads.empty() ? wire.size() : std::min(reads[i % reads.size()], wire.size() - pos);
        const bool inStep = d.feed(wire.data() + pos, n, onAudio, onMeta);
        FUZZ_CHECK(inStep == d.inStep());
        FUZZ_CHECK(out.inStep || !inStep); // once out of step, for good
        out.inStep = inStep;
        pos += n;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // Small intervals put many blocks into one input; 0 is a stream without metadata.
    const std::size_t metaint = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    std::vector<std::size_t> reads(in.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (auto &r : reads)
        r = in.ConsumeIntegralInRange<std::size_t>(1, 300);
    const std::string wire = in.ConsumeRemainingBytesAsString();

    const Output expected = reference(wire, metaint);
    for (const auto &split :
            { reads, std::vector<std::size_t> {}, std::vector<std::size_t> { 1 } }) {
        const Output got = demux(wire, metaint, split);
        FUZZ_CHECK(got.audio == expected.audio);
        FUZZ_CHECK(got.metas == expected.metas);
        FUZZ_CHECK(got.inStep == expected.inStep);
    }
    return 0;
}
