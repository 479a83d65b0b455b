// Titles the engine reads from tags and metadata texts: UTF-8 or Latin-1 bytes with
// character references. A title is well-formed text without control characters (so
// without NUL), trimmed, exists only where the text has a StreamTitle field, and is
// what the field holds.
#include "FuzzCheck.h"
#include "StreamTitle.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    const QString text = audio::decodeTagText(bytes);
    FUZZ_CHECK(fuzz::hasNoControl(text));
    FUZZ_CHECK(text.isValidUtf16());

    const std::optional<QString> title = audio::streamTitle(bytes);
    FUZZ_CHECK(title.has_value() == (bytes.find("StreamTitle='") != std::string_view::npos));
    if (title) {
        FUZZ_CHECK(fuzz::hasNoControl(*title));
        FUZZ_CHECK(title->isValidUtf16());
        FUZZ_CHECK(*title == title->trimmed());
    }

    // A field around the bytes gives them back as a title, unless they hold its end "';".
    if (bytes.find("';") == std::string_view::npos) {
        const std::string field = "StreamTitle='" + std::string(bytes) + "';StreamUrl='';";
        FUZZ_CHECK(audio::streamTitle(field) == text.trimmed());
    }
    return 0;
}
