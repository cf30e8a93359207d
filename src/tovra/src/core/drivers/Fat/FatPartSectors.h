// Sector I/O of one side of the FAT driver: partition-relative sectors,
// bounded by the file-system size, destination writes kept off recorded
// bad sectors.
#pragma once

#include "tovra/src/core/drivers/Fat/FatGeometry.h"

#include "Disk/Cache/StandardCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra {

// A partition's block device, in partition-relative sectors of 512 bytes.
class FatSectorDevice {
public:
    virtual ~FatSectorDevice() = default;
    // false when the device fails.
    virtual bool read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes) = 0;
    virtual bool write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes) = 0;
    // The same for count sectors held in bytes, whose memory a cache in
    // front of the device may take for a write behind, another buffer (or
    // none) left in its place.
    virtual bool writeTaking(std::uint64_t sector, std::uint32_t count, Disk::UnfilledPageBytes& bytes)
    {
        return write(sector, count, bytes.data());
    }
    virtual bool verify(std::uint64_t sector, std::uint32_t count) = 0;
    // A read past a cache in front of the device, which neither reads on
    // nor ahead for it.
    virtual bool readUncached(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes)
    {
        return read(sector, count, bytes);
    }
    // A read of the sectors that finishes later; null where there is none.
    virtual std::shared_ptr<Utilities::AsyncIo> readLater(std::uint64_t sector, std::uint64_t count,
                                                          std::uint8_t* bytes);
};

// A device of larger blocks (1024, 2048 or 4096 bytes) seen in 512-byte
// units: a transfer that does not cover whole blocks reads them first and
// writes back what it changed.
class FatUnitDevice : public FatSectorDevice {
public:
    explicit FatUnitDevice(std::uint32_t blockBytes);
    bool read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes) override;
    bool write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes) override;
    // Whole blocks only; others as write.
    bool writeTaking(std::uint64_t sector, std::uint32_t count, Disk::UnfilledPageBytes& bytes) override;
    bool verify(std::uint64_t sector, std::uint32_t count) override;
    // Whole blocks only; others as read.
    bool readUncached(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes) override;
    // Whole blocks only.
    std::shared_ptr<Utilities::AsyncIo> readLater(std::uint64_t sector, std::uint64_t count,
                                                  std::uint8_t* bytes) override;
    std::uint32_t unitsPerBlock() const { return units_; }

protected:
    virtual std::shared_ptr<Utilities::AsyncIo> readBlocksLater(std::uint64_t block, std::uint64_t count,
                                                                std::uint8_t* bytes);
    virtual bool readBlocks(std::uint64_t block, std::uint32_t count, std::uint8_t* bytes) = 0;
    virtual bool readBlocksUncached(std::uint64_t block, std::uint32_t count, std::uint8_t* bytes)
    {
        return readBlocks(block, count, bytes);
    }
    virtual bool writeBlocks(std::uint64_t block, std::uint32_t count, const std::uint8_t* bytes) = 0;
    virtual bool writeBlocksTaking(std::uint64_t block, std::uint32_t count, Disk::UnfilledPageBytes& bytes)
    {
        return writeBlocks(block, count, bytes.data());
    }
    virtual bool verifyBlocks(std::uint64_t block, std::uint32_t count) = 0;

private:
    // Reads the blocks that hold the units into the bounce buffer: where
    // the first unit lies there, null when the read fails.
    std::uint8_t* readCovering(std::uint64_t sector, std::uint32_t count, std::uint64_t& first, std::uint32_t& blocks);

    std::uint32_t units_;
    std::vector<std::uint8_t> bounce_;
};

// A listed sector s with first <= s < first + count.
bool rangePresent(const std::vector<std::uint64_t>& sectors, std::uint64_t first, std::uint64_t count);

class FatPartSectors {
public:
    // badSectors: absolute disk sectors writes must not touch (destination only).
    FatPartSectors(int side, int drive, const FatPartInfo& info, FatSectorDevice& device,
                   const std::vector<std::uint64_t>* badSectors, bool badBlockCheck, bool noWrite);

    // uncached: past a cache in front of the device (FatSectorDevice::readUncached).
    int FatReadPartSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes, bool uncached = false);
    // taken: a buffer that holds bytes whole, whose memory the device may take.
    int FatWritePartSectors(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes, bool reportBad,
                            Disk::UnfilledPageBytes* taken = nullptr);
    // What FatWritePartSectors checks before it writes: a range past the
    // file system raises, one with a listed bad sector gives 1.
    int checkWrite(std::uint64_t sector, std::uint64_t count, bool reportBad);
    int FatVerifyPartSectors(std::uint64_t sector, std::uint64_t count, bool reportBad);
    // through: the device the copy reads and writes by in place of the
    // side's own (a writer in front of it that may still hold the sectors).
    int FatCopyPartSectors(std::uint64_t from, std::uint64_t to, std::uint64_t count, bool reportFailure,
                           FatSectorDevice* through = nullptr);
    int CopyPartSectorsNoCache(std::uint64_t from, std::uint64_t to, std::uint64_t count,
                               FatSectorDevice* through = nullptr);
    int SetLocalDiskSectorsNoCache(std::uint64_t first, std::uint8_t value, std::uint64_t count,
                                   FatSectorDevice* through = nullptr);

    const FatPartInfo& info() const { return info_; }
    int drive() const { return drive_; }

private:
    bool beyond(std::uint64_t sector, std::uint64_t count) const;

    int side_;
    int drive_;
    const FatPartInfo& info_;
    FatSectorDevice& device_;
    const std::vector<std::uint64_t>* badSectors_;
    bool badBlockCheck_;
    bool noWrite_;
    std::vector<std::uint8_t> work_;
};

} // namespace Tovra
