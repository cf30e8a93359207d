// The sector-by-sector copy driver: any partition, into an image, out of
// one, disk to disk, or through an image check.
#pragma once

#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"
#include "tovra/src/core/drivers/RawCopy/RawSectorCopy.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Tovra {

namespace Disk {
class BlockDevice;
}

class TovImage_11;

// An image point read or written as the sector copy's byte stream.
class ImagePointWriter : public RawImageWriter {
public:
    explicit ImagePointWriter(TovImage_11& image) : image_(image) {}
    std::int64_t position() override;
    void writeDumpHeader(int type, bool compressed) override;
    void write(const std::uint8_t* bytes, std::size_t length) override;
    void writeCRCRecord(std::uint8_t subType, std::uint32_t crc) override;

private:
    TovImage_11& image_;
};

class ImagePointReader : public RawImageReader {
public:
    explicit ImagePointReader(TovImage_11& image) : image_(image) {}
    // Skips CRC and index records before the header; raises on a header of another type.
    void readDumpHeader(int type) override;
    // 1 when type 3 was asked and the header is of type 2; 0 otherwise.
    int readDumpHeaderResult(int type);
    void read(std::uint8_t* bytes, std::size_t length) override;
    bool crcRecordsPresent() override;
    std::uint32_t readCRCRecord() override;
    bool readCRCRecordIfPresent(std::uint32_t& crc) override;

private:
    TovImage_11& image_;
};

// A partition's sectors on a block device: the partition's own, or its
// disk's from first.
class BlockRawVolume : public RawVolume {
public:
    BlockRawVolume(std::shared_ptr<Disk::BlockDevice> device, std::uint64_t sectors, std::uint64_t first = 0);
    std::uint64_t sectorCount() const override { return sectors_; }
    void read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes, bool bypassCache) override;
    void write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes, bool bypassCache) override;
    std::shared_ptr<Utilities::AsyncIo> readLater(std::uint64_t sector, std::uint64_t count,
                                                  std::uint8_t* bytes) override;

private:
    std::shared_ptr<Disk::BlockDevice> device_;
    std::uint64_t sectors_;
    std::uint64_t first_;
};

// The sectors a forensic copy takes of an extended partition: its own area,
// as the layout rounds it for the destination.
using ExtendedAreaSectors =
    std::function<std::int64_t(ClonePoint& source, ClonePoint& destination, const ImagePartitionRecord& entry)>;
// The OS/2 Boot Manager partition at the destination's index, its tables
// brought up to its new place after its sectors were copied.
using Os2BootManagerRepair = std::function<void(ClonePoint& source, ClonePoint& destination, std::size_t index)>;

class DcCopyAll : public CloneInterface {
public:
    DcCopyAll(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner,
              ExtendedAreaSectors extendedAreaSectors, Os2BootManagerRepair repairOs2BootManager);
    ~DcCopyAll() override;

    DriverAnswer probe(ImageDriveRecord& drive, const ImagePartitionRecord& entry, int side) override;
    void cloneSmart() override;

    // True when it copied, false when it had nothing to copy.
    bool ProcessCopyAllPartition(int compress);
    void FinishCopyAll(std::size_t sourceIndex);

    std::int32_t getSectorSize() const noexcept { return sectorSize_; }
    const SmartHeader& getSmartHeader() const noexcept { return smartHeader_; }

protected:
    // Every pass goes through the one sector stream, which counts on the
    // measuring pass and leaves the CRC-32 pass alone.
    void measure() override;
    void list() override;
    void capture() override;
    // The restore and image check come this way too.
    void copy(GrubHolder& grub, LiloHolder& lilo) override;

private:
    // The current partition through the sector stream in its clone scope;
    // finish follows a partition copied, with its index.
    void copyCurrentPartition(void (DcCopyAll::*finish)(std::size_t));
    // The image's record of where the partition ends and the next starts.
    void noteImageEnd(std::size_t sourceIndex);
    // The entry's sectors on the point's disk, whose sectors must be of size bytes.
    std::unique_ptr<RawVolume> openVolume(ClonePoint& point, const ImagePartitionRecord& entry, bool required,
                                          std::int32_t size);
    RawCopyOperation operation() const;

    ExtendedAreaSectors extendedAreaSectors_;
    Os2BootManagerRepair repairOs2BootManager_;
    SmartHeader smartHeader_;
    std::int32_t sectorSize_ = 512;
    // The destination disk's, when it differs from the sectors the source counts in.
    std::int32_t destinationSectorSize_ = 512;
};

} // namespace Tovra
