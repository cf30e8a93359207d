// The inode tables of a volume: read and written inode by inode (direct
// mode), or two whole group tables at a time (cached mode, for a layout).
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/ABitArray.h"

#include <cstdint>
#include <vector>

class E2FileSystem;

class E2InodeTableCache {
public:
    E2InodeTableCache(E2FileSystem& volume, bool cached, bool initialised);

    void read(std::uint32_t inode, std::uint8_t* record);
    void write(std::uint32_t inode, const std::uint8_t* record);
    // Leaving cached mode writes back every changed table.
    void setDirect();
    // Writes the tables of groups never initialised as zeros.
    void finish();

private:
    struct Slot {
        std::uint32_t stamp = 0;
        std::uint32_t group = 0;
        bool dirty = false;
        std::vector<std::uint8_t> table;
    };

    Slot& slotFor(std::uint32_t group);
    void load(Slot& slot, std::uint32_t group);
    void writeBack(Slot& slot);

    E2FileSystem& mVolume;
    std::uint32_t mTableBytes;
    ABitArray mInitialised;
    std::vector<std::uint8_t> mBlock;
    Slot mSlots[2];
    std::uint32_t mUses = 0;
    bool mCached;
};
