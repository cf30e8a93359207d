// The 512-byte boot-record sector (master or extended boot record): boot
// code, disk ids, four 16-byte partition entries and the AA55h signature.
#pragma once

#include <array>
#include <cstdint>

namespace Tovra::Disk {

inline constexpr std::size_t kBootSectorSize = 512;

// 0 no AA55h; 1 a valid partition table; 2 signed, but no valid table.
int classifyBootSector(const std::uint8_t* sector) noexcept;
bool hasBootSignature(const std::uint8_t* sector) noexcept;
bool isPartitionTableSector(const std::uint8_t* sector) noexcept;
bool isBootSector(const std::uint8_t* sector) noexcept;

struct ChsAddress {
    std::uint32_t cylinder = 0;
    std::uint32_t head = 0;
    std::uint32_t sector = 0;

    bool operator==(const ChsAddress&) const = default;
};

// The triple of a block with the given geometry (both at least 1); from
// cylinder 1024 on it is capped to ("BiosBootRecord::MaxoutCylinder",
// heads - 1, sectors per track), the setting read on every call with the
// default 1022 for FAT ids and 1023 for the others.
ChsAddress computeChs(std::uint64_t block, std::uint32_t heads, std::uint32_t sectorsPerTrack,
                      std::uint8_t systemId, bool& maxedOut);

class BiosBootRecord {
public:
    // Zero, with the signature.
    BiosBootRecord(bool isMaster, std::uint64_t slotCount);
    // A copy of the sector when one is given.
    BiosBootRecord(bool isMaster, std::uint64_t slotCount, const std::uint8_t* sector);

    const std::uint8_t* getSectorData() const noexcept { return mBytes.data(); }
    std::uint8_t* getSectorData() noexcept { return mBytes.data(); }
    const std::uint8_t* getBootCode() const noexcept { return mBytes.data(); }
    static constexpr std::size_t getSectorSize() noexcept { return kBootSectorSize; }
    // 446 on a master boot record, else 0.
    std::size_t getBootCodeSize() const noexcept { return mIsMaster ? 446 : 0; }
    void setBootCode(const std::uint8_t* code);

    std::uint64_t getSlotCount() const noexcept { return mSlotCount; }
    bool isMaster() const noexcept { return mIsMaster; }

    // Entry indexes run from 0 to 3.
    std::uint32_t getStartLba(std::size_t slot) const;
    std::uint32_t getSectorCount(std::size_t slot) const;
    std::uint8_t getSystemId(std::size_t slot) const;
    void setSystemId(std::size_t slot, std::uint8_t id);
    ChsAddress getStartChs(std::size_t slot) const;
    ChsAddress getEndChs(std::size_t slot) const;
    bool isSlotUsed(std::size_t slot) const;
    void clearSlot(std::size_t slot);
    // Master records only: status exactly 80h.
    bool isActive(std::size_t slot) const;
    // Master records: clears the other entries' marks, marks this one. False
    // (nothing changed) on an extended record.
    bool setActive(std::size_t slot);
    void clearActive(std::size_t slot);
    // A whole entry, inactive, with CHS values from the geometry; a FAT id
    // whose start is capped is written as its LBA twin. The CHS values are
    // those of the partition's place on the disk, absoluteFirstBlock (the
    // first block itself when not given: an entry of the master boot
    // record); the LBA fields hold firstBlock as given.
    void setSlot(std::size_t slot, std::uint32_t firstBlock, std::uint32_t blockCount, std::uint8_t systemId,
                 std::uint32_t heads, std::uint32_t sectorsPerTrack, std::int64_t absoluteFirstBlock = -1);

    std::uint32_t getWindowsNtId() const;
    void setWindowsNtId(std::uint32_t id);
    std::uint32_t getWindows9xId() const;
    // Only when the boot code is recognised Windows 9x code.
    void setWindows9xId(std::uint32_t id);
    bool hasWindows9xBootCode() const;

private:
    std::uint8_t* entry(std::size_t slot);
    const std::uint8_t* entry(std::size_t slot) const;

    std::array<std::uint8_t, kBootSectorSize> mBytes{};
    std::uint64_t mSlotCount;
    bool mIsMaster;
};

} // namespace Tovra::Disk
