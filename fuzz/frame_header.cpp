// The recorder's search for the first frame header in a block of stream data, for a
// format told by the Content-Type or found from the data. What it finds lies wholly
// inside the block and starts with a sync byte; a format found from the data is the
// one whose own search finds the same place.
#include "FrameHeader.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

std::ptrdiff_t find(const std::vector<unsigned char> &block, RecordFormat *format)
{
    return findFrameStart(block.data(), block.size(), format);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string contentType = in.ConsumeRandomLengthString(40);
    const RecordFormat told = formatFromContentType(QByteArray::fromStdString(contentType));
    const char *extension = recordingExtension(told);
    FUZZ_CHECK(extension && extension[0] == '.');
    const std::vector<unsigned char> block = in.ConsumeRemainingBytes<unsigned char>();

    for (const RecordFormat start : { RecordFormat::Unknown, RecordFormat::Mp3, RecordFormat::Aac,
                 RecordFormat::NotRecordable }) {
        RecordFormat format = start;
        const std::ptrdiff_t at = find(block, &format);
        if (start != RecordFormat::Unknown)
            FUZZ_CHECK(format == start);
        if (at < 0) {
            FUZZ_CHECK(format == start);
            continue;
        }
        FUZZ_CHECK(format == RecordFormat::Mp3 || format == RecordFormat::Aac);
        const std::size_t headerSize = format == RecordFormat::Mp3 ? 4 : 7;
        FUZZ_CHECK(std::size_t(at) + headerSize <= block.size());
        FUZZ_CHECK(block[std::size_t(at)] == 0xFF);
        if (start == RecordFormat::Unknown) {
            RecordFormat again = format;
            FUZZ_CHECK(find(block, &again) == at);
        }
    }
    return 0;
}
