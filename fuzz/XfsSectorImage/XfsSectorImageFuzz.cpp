// The XFS restore over a damaged or hostile partition stream: the header,
// run and short run records with their blocks, the end head and the boot
// track. Byte 0 chooses: bit 0 a destination of 4096-byte sectors, bit 1
// the image check (nothing written), bit 2 a bootable destination; the rest
// is the stream, restored onto a 1 MiB partition.
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Xfs/XfsImageIo.h"
#include "tovra/src/core/drivers/Xfs/XfsImageRestore.h"
#include "tovra/src/core/drivers/Xfs/XfsVolume.h"

#include "Support/QuietEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Reads straight from the fuzzer's bytes without copying or owning them, so it must not outlive
// the input.
class MemoryStream : public Tovra::Xfs::XfsImageReader {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void read(std::uint8_t* bytes, std::size_t length) override
    {
        // setPosition() accepts any value, so at_ may lie past the end; that is tested first, or
        // size_ - at_ would wrap. Comparing length with the remainder also avoids an overflow in
        // at_ + length.
        if (at_ > size_ || length > size_ - at_)
            throw std::out_of_range("past the image");
        std::memcpy(bytes, data_ + at_, length);
        at_ += length;
    }
    std::uint64_t position() override { return at_; }
    void setPosition(std::uint64_t position) override { at_ = position; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t at_ = 0;
};

// A 1 MiB partition in memory, zeroed at the start: 2048 blocks at a unit of 512, or 256 at 4096.
class MemoryVolume : public Tovra::Xfs::XfsVolume {
public:
    explicit MemoryVolume(std::uint32_t unit) : unit_(unit), bytes_(1u << 20) {}
    std::uint32_t bytesPerBlock() const override { return unit_; }
    std::uint64_t blockCount() const override { return bytes_.size() / unit_; }
    void read(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes) override
    {
        check(first, count);
        std::memcpy(bytes, bytes_.data() + first * unit_, std::size_t{count} * unit_);
    }
    void write(std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes) override
    {
        check(first, count);
        std::memcpy(bytes_.data() + first * unit_, bytes, std::size_t{count} * unit_);
    }

private:
    void check(std::uint64_t first, std::uint32_t count) const
    {
        // With 256 blocks, first 250 and count 7 fail because only 6 remain. The plain logic_error
        // is not among the types the entry point catches, so an access out of range ends the run
        // as a finding, unlike the out_of_range of a stream that is too short.
        if (first > blockCount() || count > blockCount() - first)
            throw std::logic_error("a write outside the partition");
    }
    std::uint32_t unit_;
    std::vector<std::uint8_t> bytes_;
};

// Holds the first 2048 sectors of 512 bytes. A sector beyond them raises logic_error, which also
// escapes the entry point's handlers.
class MemoryDisk : public Tovra::Xfs::XfsDiskSectors {
public:
    void read(std::uint64_t sector, std::uint8_t* bytes) override { std::memcpy(bytes, at(sector), 512); }
    void write(std::uint64_t sector, const std::uint8_t* bytes) override { std::memcpy(at(sector), bytes, 512); }

private:
    std::uint8_t* at(std::uint64_t sector)
    {
        if (sector >= 2048)
            throw std::logic_error("a boot-track sector outside the track");
        return bytes_.data() + sector * 512;
    }
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(2048 * 512);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    if (size < 1)
        return 0;
    // Byte 0 holds the choices, so the stream starts at the second byte; an input of one byte
    // gives an empty stream.
    MemoryStream stream(data + 1, size - 1);
    MemoryVolume volume((data[0] & 1) != 0 ? 4096 : 512);
    MemoryDisk disk;
    Tovra::Xfs::XfsRestoreOptions options;
    options.noWrite = (data[0] & 2) != 0;
    options.bootTrackMayFollow = true;
    options.bootableDestination = (data[0] & 4) != 0;
    options.firstPartitionSector = 63;
    try {
        // In the check mode the volume is passed as null, so the restore has no partition to write
        // to; the disk is passed in both modes.
        Tovra::Xfs::XfsImageRestore(stream, options.noWrite ? nullptr : &volume, &disk, options).RestoreSmartImage();
    } catch (const Tovra::GError&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
