#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2InodeTableCache.h"

#include "Filesystem/AltFilesystem/imglib/common/Progress.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"

#include <cstring>

E2InodeTableCache::E2InodeTableCache(E2FileSystem& volume, bool cached, bool initialised)
    : mVolume(volume), mTableBytes(volume.inodesPerGroup() * volume.inodeSize()),
      mInitialised(static_cast<std::int32_t>(volume.groupCount())), mBlock(volume.blockSize()), mCached(cached)
{
    if (initialised) {
        mInitialised.fill(0xFF);
    }
}

void E2InodeTableCache::read(std::uint32_t inode, std::uint8_t* record)
{
    const std::uint32_t group = (inode - 1) / mVolume.inodesPerGroup();
    const std::uint64_t offset =
        static_cast<std::uint64_t>((inode - 1) % mVolume.inodesPerGroup()) * mVolume.inodeSize();
    if (mCached) {
        const Slot& slot = slotFor(group);
        std::memcpy(record, slot.table.data() + offset, mVolume.inodeSize());
        return;
    }
    const auto block = static_cast<std::uint32_t>(mVolume.groupInodeTable(group) + offset / mVolume.blockSize());
    mVolume.checkBlock(block);
    mVolume.readBlocks(block, 1, mBlock.data());
    std::memcpy(record, mBlock.data() + offset % mVolume.blockSize(), mVolume.inodeSize());
}

void E2InodeTableCache::write(std::uint32_t inode, const std::uint8_t* record)
{
    const std::uint32_t group = (inode - 1) / mVolume.inodesPerGroup();
    const std::uint64_t offset =
        static_cast<std::uint64_t>((inode - 1) % mVolume.inodesPerGroup()) * mVolume.inodeSize();
    if (mCached) {
        Slot& slot = slotFor(group);
        std::memcpy(slot.table.data() + offset, record, mVolume.inodeSize());
        slot.dirty = true;
        return;
    }
    const auto block = static_cast<std::uint32_t>(mVolume.groupInodeTable(group) + offset / mVolume.blockSize());
    mVolume.checkBlock(block);
    mVolume.readBlocks(block, 1, mBlock.data());
    std::memcpy(mBlock.data() + offset % mVolume.blockSize(), record, mVolume.inodeSize());
    mVolume.writeBlocks(block, 1, mBlock.data());
}

E2InodeTableCache::Slot& E2InodeTableCache::slotFor(std::uint32_t group)
{
    ++mUses;
    for (Slot& slot : mSlots) {
        if (!slot.table.empty() && slot.group == group) {
            slot.stamp = mUses;
            return slot;
        }
    }
    Slot* chosen = nullptr;
    for (Slot& slot : mSlots) {
        if (slot.table.empty()) {
            chosen = &slot;
            break;
        }
    }
    if (chosen == nullptr) {
        chosen = mSlots[1].stamp < mSlots[0].stamp ? &mSlots[1] : &mSlots[0];
        writeBack(*chosen);
    }
    load(*chosen, group);
    chosen->stamp = mUses;
    return *chosen;
}

void E2InodeTableCache::load(Slot& slot, std::uint32_t group)
{
    const std::uint32_t blocks = mVolume.inodeTableBlocks();
    slot.table.assign(static_cast<std::size_t>(blocks) * mVolume.blockSize(), 0);
    slot.group = group;
    slot.dirty = false;
    if (mInitialised.test(static_cast<std::int32_t>(group))) {
        mVolume.readBlocks(mVolume.groupInodeTable(group), blocks, slot.table.data());
    } else {
        mInitialised.set(static_cast<std::int32_t>(group));
        slot.dirty = true;
    }
}

void E2InodeTableCache::writeBack(Slot& slot)
{
    if (slot.dirty && !slot.table.empty()) {
        mVolume.writeBlocks(mVolume.groupInodeTable(slot.group), mVolume.inodeTableBlocks(), slot.table.data());
        slot.dirty = false;
    }
}

void E2InodeTableCache::setDirect()
{
    for (Slot& slot : mSlots) {
        writeBack(slot);
        slot.table.clear();
    }
    mCached = false;
}

void E2InodeTableCache::finish()
{
    setDirect();
    std::vector<std::uint8_t> zeros;
    for (std::uint32_t g = 0; g < mVolume.groupCount(); ++g) {
        if (mInitialised.test(static_cast<std::int32_t>(g))) {
            continue;
        }
        if (Progress* progress = mVolume.progress()) {
            const std::string text = "Writing inodes: " + std::to_string(g * 100ull / mVolume.groupCount()) + "%";
            progress->update(Progress::kStoredCurrent, text.c_str());
        }
        zeros.assign(static_cast<std::size_t>(mVolume.inodeTableBlocks()) * mVolume.blockSize(), 0);
        mVolume.writeBlocks(mVolume.groupInodeTable(g), mVolume.inodeTableBlocks(), zeros.data());
        mInitialised.set(static_cast<std::int32_t>(g));
    }
}
