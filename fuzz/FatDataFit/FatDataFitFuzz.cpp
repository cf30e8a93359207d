// The count of the clusters a FAT restore's files and directories take,
// over a damaged or hostile record stream: directory entries of any
// attributes, sizes and first clusters, listings that never end or end too
// often. The first byte chooses FAT32, CRC records, the destination's
// cluster size and whether its root takes clusters; the rest is the
// stream. The seeds are those of the record-stream reader.
#include "tovra/src/core/operations/CopyOperations/FatDataFit.h"
#include "tovra/src/core/base/GError.h"

#include "MemoryStream.h"
#include "Support/QuietEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

class StreamSource : public Tovra::FatRecordSource {
public:
    explicit StreamSource(Tovra::Fuzz::MemoryStream& stream) : stream_(stream) {}
    std::uint64_t position() override { return static_cast<std::uint64_t>(stream_.getPos()); }
    // Positions stay unsigned up to the stream: one past its end is its end.
    void setPosition(std::uint64_t at) override
    {
        stream_.setPos(static_cast<std::int64_t>(std::min(at, length().value())));
    }
    std::size_t read(std::uint8_t* bytes, std::size_t count) override
    {
        return static_cast<std::size_t>(stream_.read(bytes, static_cast<std::int64_t>(count)));
    }
    std::optional<std::uint64_t> length() override { return static_cast<std::uint64_t>(stream_.getLength()); }

private:
    Tovra::Fuzz::MemoryStream& stream_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    Fuzz::quietEngine();
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    const FatStreamOptions options{.fat32 = (choice & 1) != 0, .crcRecords = (choice & 2) != 0,
                                   .shortRecords = (choice & 8) == 0};
    FatDataFit fit(std::uint64_t{512} << ((choice >> 4) & 7), (choice & 4) != 0, options.fat32, nullptr);
    Fuzz::MemoryStream stream(data + 1, size - 1);
    StreamSource source(stream);
    FatRecordReader reader(source, 0, ImageKey{});
    try {
        readFatPartitionStream(reader, options, fit);
    } catch (const GError&) {
    }
    return 0;
}
