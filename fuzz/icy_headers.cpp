// Status and header lines of an HTTP or ICY answer, one per line of the input, as the
// transport hands them over (with their CR LF), and what the values say: the status
// code, Content-Type, icy-br.
#include "FuzzCheck.h"
#include "IcyProtocol.h"

#include <string>
#include <string_view>
#include <vector>

using namespace audio::detail;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < input.size();) {
        const std::size_t end = std::min(input.find('\n', pos), input.size() - 1);
        lines.emplace_back(input.substr(pos, end + 1 - pos));
        pos = end + 1;
    }

    for (const std::string &line : lines) {
        const std::string_view chomped = chompLine(line);
        FUZZ_CHECK(line.starts_with(chomped));
        FUZZ_CHECK(chomped.empty() || (chomped.back() != '\r' && chomped.back() != '\n'));
        if (const auto code = parseStatusLine(line)) {
            FUZZ_CHECK(*code >= 0 && *code <= 999);
            FUZZ_CHECK(startsWithNoCase(line, "HTTP/") || startsWithNoCase(line, "ICY "));
        }
    }

    // The first line with a colon names a header of its own, so that every name is tried.
    std::vector<std::string> names = { "content-type", "icy-metaint", "icy-br", "icy-name",
        "icy-genre" };
    for (const std::string &line : lines) {
        if (const auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
            names.push_back(line.substr(0, colon));
            break;
        }
    }
    for (const std::string &name : names) {
        const auto value = headerValue(lines, name);
        if (!value)
            continue;
        FUZZ_CHECK(value->empty()
                || (value->front() != ' ' && value->front() != '\t' && !isBlank(value->back())));
        const BodyKind kind = classifyContentType(*value);
        FUZZ_CHECK(isAudio(kind) == (demuxerName(kind) != nullptr));
        if (const auto kbps = parseBitrate(*value))
            FUZZ_CHECK(*kbps >= 8 && *kbps <= 10000);
    }
    return 0;
}
