// The destination's writes in whole 4 KiB blocks of the disk: the part of
// a write that covers whole blocks goes out at once, a block it covers in
// part waits in memory for the writes that fill it (the next file's first
// clusters, a directory written when it is complete, the FAT, the boot
// sector), so that nothing is read back from the destination to complete
// a block. What no write fills goes out at the end as the sectors held.
#pragma once

#include "tovra/src/core/drivers/Fat/FatPartSectors.h"

#include <array>
#include <cstdint>
#include <map>

namespace Tovra {

class FatAlignedWriter {
public:
    // 512-byte units of one block.
    static constexpr std::uint64_t kBlockSectors = 8;

    // heldBytes: the most the waiting blocks take; past it the lowest go
    // out as they are.
    FatAlignedWriter(FatPartSectors& sectors, bool noWrite, std::uint64_t heldBytes = 16ull << 20);

    // count sectors at the partition's sector. False when the sectors
    // cannot be written (a listed bad sector, a failed write): nothing of
    // them is kept. keep: whole blocks wait too, for later writes into
    // them until the end (the reserved area before the boot sector and
    // its backup). Sectors of an earlier write that fail when their block
    // goes out raise ERROR_FAT_SECTOR_WRITE: their clusters are in use.
    bool write(std::uint64_t sector, std::uint64_t count, const std::uint8_t* bytes, bool reportBad,
               bool keep = false);
    // The same for count sectors held in buffer: where they are whole blocks
    // its memory may go with the write, another buffer (or none) left in
    // its place; otherwise the bytes are copied as write copies them.
    bool writeTaking(std::uint64_t sector, std::uint64_t count, Disk::UnfilledPageBytes& buffer, bool reportBad);
    // The sectors as the writes left them: what waits, over what the
    // device holds (read only where something does not wait).
    bool read(std::uint64_t sector, std::uint64_t count, std::uint8_t* bytes);
    // Waiting sectors of the range are dropped.
    void discard(std::uint64_t sector, std::uint64_t count);
    // Every waiting block out, in runs of the sectors it holds; a failure
    // raises ERROR_FAT_SECTOR_WRITE.
    void flush();

    // The writer as a device of the partition's sectors: reads as read,
    // writes as write (a listed bad sector fails them, unreported).
    FatSectorDevice& readThrough() noexcept { return through_; }

    const FatPartInfo& info() const { return sectors_.info(); }
    int drive() const { return sectors_.drive(); }
    std::uint64_t heldBytes() const noexcept { return held_.size() * kBlockSectors * 512; }

private:
    struct Block {
        std::array<std::uint8_t, kBlockSectors * 512> bytes{};
        // One bit per sector held.
        std::uint8_t mask = 0;
        // Whole, it still waits for the writes into it until the end.
        bool kept = false;
    };
    static constexpr std::uint8_t kFull = 0xFF;

    // The block of a partition sector and the sector's place in it.
    std::uint64_t blockOf(std::uint64_t sector) const { return (sector + phase()) / kBlockSectors; }
    std::uint64_t placeOf(std::uint64_t sector) const { return (sector + phase()) % kBlockSectors; }
    // The partition sector of a place in a block.
    std::uint64_t sectorAt(std::uint64_t block, std::uint64_t place) const
    {
        return block * kBlockSectors + place - phase();
    }
    // Where the partition starts in the disk's blocks.
    std::uint64_t phase() const { return sectors_.info().firstSector % kBlockSectors; }
    bool send(std::uint64_t sector, std::uint64_t count, const std::uint8_t* bytes, bool reportBad,
              Disk::UnfilledPageBytes* taken = nullptr);
    bool writeFrom(std::uint64_t sector, std::uint64_t count, const std::uint8_t* bytes, bool reportBad, bool keep,
                   Disk::UnfilledPageBytes* taken);
    // Sectors [first, end) of one block into it; a block full then goes out.
    bool put(std::uint64_t block, std::uint64_t first, std::uint64_t end, const std::uint8_t* bytes, bool reportBad,
             bool keep);
    // The runs of sectors the block holds out; false when one fails.
    bool sendHeld(std::uint64_t block, const Block& held, std::uint8_t mask, bool reportBad);
    void sendLowest();

    class Through : public FatSectorDevice {
    public:
        explicit Through(FatAlignedWriter& writer) : writer_(writer) {}
        bool read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes) override
        {
            return writer_.read(sector, count, bytes);
        }
        bool write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes) override
        {
            return writer_.write(sector, count, bytes, false);
        }
        bool verify(std::uint64_t sector, std::uint32_t count) override
        {
            return writer_.sectors_.FatVerifyPartSectors(sector, count, false) == 0;
        }

    private:
        FatAlignedWriter& writer_;
    };

    FatPartSectors& sectors_;
    bool noWrite_;
    std::uint64_t budget_;
    std::map<std::uint64_t, Block> held_;
    Through through_{*this};
};

} // namespace Tovra
