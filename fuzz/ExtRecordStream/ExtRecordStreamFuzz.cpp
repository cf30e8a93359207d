// The ext driver's restore and image check over a damaged or hostile record
// stream of a Linux partition: record heads, position records, superblock,
// inodes and their names, data runs, holes, attribute blocks, hard links,
// CRC records and swap headers. The first byte chooses: bit 0 a restore
// onto a small memory partition (else the image check, nothing written),
// bit 1 the answer to the old-image journal question, bit 2 an image older
// than journals, bit 3 no CRC compared, bit 5 the room judged from the
// stream's superblock before the restore, bit 6 a destination of 4096-byte
// sectors (a stream of smaller blocks restored in larger ones). The rest is
// the stream as an uncompressed image holds it; the seeds are the streams
// of small captures.
#include "tovra/src/core/drivers/Ext/ExtPartitionCopy.h"
#include "tovra/src/core/base/GError.h"

#include "Core/Exception.h"
#include "Support/MemoryPartition.h"
#include "Support/QuietEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace Ext = Tovra::Ext;

constexpr std::uint64_t kDestinationSectors = 16384;

class StreamRestore : public Ext::ExtPartitionCopy {
public:
    StreamRestore(const std::uint8_t* data, std::size_t size, std::uint8_t choice)
        : data_(data), size_(size), answerYes_((choice & 2) != 0), oldImage_((choice & 4) != 0)
    {
    }

    bool isImageCreation() const override { return false; }
    bool isCopyPass() const override { return true; }
    void addExt2Entry(std::uint32_t, std::uint32_t, std::uint16_t, std::uint32_t, const std::string&, bool) override {}

    bool destinationIsImage() const override { return false; }
    void writeRecord(const std::uint8_t*, const std::uint8_t*, std::uint16_t, bool) override {}
    void writeRawRecord(const std::uint8_t*, std::size_t) override {}
    void writeCrcRecord(std::uint8_t, std::uint32_t) override {}

    std::size_t readImage(std::uint8_t* bytes, std::size_t n) override
    {
        // A jump may lead past the end: nothing is read there.
        if (at_ >= size_)
            return 0;
        const std::size_t take = std::min<std::uint64_t>(n, size_ - at_);
        std::memcpy(bytes, data_ + at_, take);
        at_ += take;
        return take;
    }
    std::uint64_t imagePosition() override { return at_; }
    void setImagePosition(std::uint64_t position) override { at_ = position; }
    bool restoreWithoutJournal() override { return answerYes_; }
    bool imageBefore750() const override { return oldImage_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t at_ = 0;
    bool answerYes_;
    bool oldImage_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    if (size < 1)
        return 0;
    const std::uint8_t choice = data[0];
    StreamRestore restore(data + 1, size - 1, choice);
    restore.options.noWrite = (choice & 1) == 0;
    restore.crcDirty = (choice & 8) != 0;
    // A destination of 4096-byte sectors takes blocks of at least their size.
    const std::uint64_t sectorBytes = (choice & 64) != 0 ? 4096 : 512;
    if (!restore.options.noWrite)
        restore.setDestinationDevice(
            std::make_shared<Tovra::Fuzz::MemoryPartition>(kDestinationSectors * 512 / sectorBytes, sectorBytes));
    try {
        if ((choice & 32) != 0) {
            restore.refuseRestoreThatDoesNotFit(kDestinationSectors, sectorBytes);
            restore.setImagePosition(0);
        }
        restore.RestoreLinuxPartition(kDestinationSectors, "fuzz", (choice & 16) != 0);
    } catch (const Tovra::GError&) {
    } catch (const Tovra::Core::GeneralException&) {
    }
    return 0;
}
