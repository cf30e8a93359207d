// The FAT record-stream reader over a damaged or hostile stream: record
// heads, jumps, skips, directory entries, file data, CRC records and the
// tree they describe. The first byte chooses FAT32, CRC records and the
// CRC check; the rest is the stream, read through and then rebuilt onto a
// small destination volume. The seeds are streams of small volumes: files,
// nested directories, long names, an empty file.
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"
#include "tovra/src/core/base/GError.h"

#include "Support/FatMemoryVolume.h"
#include "Support/QuietEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

class MemorySource : public Tovra::FatRecordSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t position() override { return at_; }
    void setPosition(std::uint64_t position) override { at_ = position; }
    std::size_t read(std::uint8_t* bytes, std::size_t count) override
    {
        if (at_ >= size_)
            return 0;
        const std::size_t n = std::min<std::uint64_t>(count, size_ - at_);
        std::memcpy(bytes, data_ + at_, n);
        at_ += n;
        return n;
    }
    std::optional<std::uint64_t> length() override { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t at_ = 0;
};

// The restore's reading of the stream: a destination rebuilt from it.
void rebuild(const std::uint8_t* data, std::size_t size, const Tovra::FatStreamOptions& options)
{
    using namespace Tovra;
    MemorySource source(data, size);
    FatRecordReader reader(source, 0, ImageKey{});
    try {
        reader.CloneReceiveBoot();
        FatPartInfo from;
        std::uint64_t flags = 0;
        std::uint8_t id = 0x06;
        if (ReadBiosParameterBlock(from, reader.data(), 0, 1u << 20, flags, id, Fat12Overflow::ReadAsFat16).result != 0)
            return;
        constexpr std::uint64_t kSectors = 8192;
        Tovra::Fuzz::FatMemoryVolume target(kSectors);
        FatPartInfo to;
        init_dst_bpbx(to, from.bpbx, FatKind::Fat16, 0, kSectors, 63, 255, 0, false);
        const std::vector<std::uint64_t> none;
        FatDestinationVolume volume(to, target, 0, &none, FatRebuildOptions{});
        volume.QrIniFAT();
        FatStreamFlags stream;
        stream.sourceFat32 = from.bpbx.isFat32 != 0;
        stream.crcRecords = options.crcRecords;
        stream.shortRecords = options.shortRecords;
        stream.checkCRC = options.checkCRC;
        FatImageTreeInput input(reader, stream);
        volume.rebuild(input, nullptr, nullptr);
        volume.QrCopyFAT();
    } catch (const GError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    Fuzz::quietEngine();
    if (size == 0)
        return 0;
    FatStreamOptions options;
    options.fat32 = (data[0] & 1) != 0;
    options.crcRecords = (data[0] & 2) != 0;
    options.checkCRC = (data[0] & 4) != 0;
    options.shortRecords = (data[0] & 8) == 0;
    MemorySource source(data + 1, size - 1);
    FatRecordReader reader(source, 0, ImageKey{});
    FatStreamVisitor visitor;
    try {
        readFatPartitionStream(reader, options, visitor);
    } catch (const GError&) {
    }
    rebuild(data + 1, size - 1, options);
    return 0;
}
