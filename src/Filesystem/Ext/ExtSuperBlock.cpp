#include "Filesystem/Ext/ExtSuperBlock.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Status/ClassLog.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "ExtSuperBlock";
constexpr int kWarningLevel = 3;
// The high half of the block count on a 64-bit filesystem.
constexpr std::size_t kBlocksCountHigh = 0x150;

// Where the superblock lies for a block size: first block, block count and
// the offset in what they hold; false for an unusual block size.
bool superBlockPlace(std::uint64_t blockSize, std::uint64_t& first, std::uint64_t& count, std::size_t& offset)
{
    if (blockSize == 512) {
        first = 2;
        count = 2;
        offset = 0;
    } else if (blockSize == 1024) {
        first = 1;
        count = 1;
        offset = 0;
    } else if (blockSize >= 2048) {
        first = 0;
        count = 1;
        offset = 1024;
    } else {
        return false;
    }
    return true;
}

} // namespace

ExtSuperBlock::ExtSuperBlock(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "ExtSuperBlock");
    Disk::BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
    if (!device) {
        return;
    }
    const std::uint64_t blockSize = device->getBytesPerBlock();
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::size_t offset = 0;
    if (!superBlockPlace(blockSize, first, count, offset) || device->getBlockCount() < first + count) {
        return;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(blockSize * count));
    device->read(first, count, buffer.data());
    std::memcpy(mBytes.data(), buffer.data() + offset, kSize);
}

ExtSuperBlock::ExtSuperBlock(const std::uint8_t* bytes, std::size_t length)
{
    std::memcpy(mBytes.data(), bytes, std::min(length, kSize));
}

std::uint32_t ExtSuperBlock::u32(std::size_t offset) const noexcept
{
    return Core::loadLittleEndian32(mBytes.data() + offset);
}

std::uint16_t ExtSuperBlock::u16(std::size_t offset) const noexcept
{
    return Core::loadLittleEndian16(mBytes.data() + offset);
}

void ExtSuperBlock::setU32(std::size_t offset, std::uint32_t value) noexcept
{
    Core::storeLittleEndian32(mBytes.data() + offset, value);
}

std::uint64_t ExtSuperBlock::getBlockSize() const noexcept
{
    return std::uint64_t{1024} << (u32(24) & 31);
}

std::uint64_t ExtSuperBlock::getFragmentSize() const noexcept
{
    return std::uint64_t{1024} << (u32(28) & 31);
}

bool ExtSuperBlock::isValid() const noexcept
{
    return getMagic() == kMagic && getRevisionLevel() <= 1 && getBlockSize() == getFragmentSize()
           && getBlocksPerGroup() <= 8 * getBlockSize() && getInodesPerGroup() <= 8 * getBlockSize();
}

bool ExtSuperBlock::isExt3() const noexcept
{
    // Extents, 64-bit and flexible block groups are the ext copy driver's
    // to judge; the journal bit is not looked at.
    return isValid() && (getIncompatibleFeatures() & ~kIncompatSupported) == 0;
}

bool ExtSuperBlock::isExt2() const noexcept
{
    return isExt3() && (getCompatibleFeatures() & kCompatJournal) == 0;
}

bool ExtSuperBlock::isExt4() const noexcept
{
    return isValid() && (getIncompatibleFeatures() & ~kIncompatExt4) == 0;
}

std::string ExtSuperBlock::getVolumeLabel() const
{
    const char* label = reinterpret_cast<const char*>(mBytes.data() + 120);
    return std::string(label, strnlen(label, 16));
}

std::uint32_t ExtSuperBlock::getInodeSize() const noexcept
{
    return getRevisionLevel() >= 1 ? u16(88) : 128;
}

std::uint32_t ExtSuperBlock::getFirstInode() const
{
    Core::TraceScope scope(kClassName, "getFirstInode");
    return getRevisionLevel() >= 1 ? u32(84) : 11;
}

std::uint64_t ExtSuperBlock::getBlocksCount() const noexcept
{
    std::uint64_t blocks = u32(4);
    if ((getIncompatibleFeatures() & kIncompat64Bit) != 0) {
        blocks |= static_cast<std::uint64_t>(u32(kBlocksCountHigh)) << 32;
    }
    return blocks;
}

std::uint64_t ExtSuperBlock::getGroupCount() const
{
    Core::TraceScope scope(kClassName, "getGroupCount");
    const std::uint64_t perGroup = getBlocksPerGroup();
    const std::uint64_t blocks = getBlocksCount();
    const std::uint64_t first = getFirstDataBlock();
    if (perGroup == 0 || blocks + perGroup - 1 < first) {
        return 0;
    }
    return (blocks + perGroup - first - 1) / perGroup;
}

void ExtSuperBlock::adjustFreeBlocksCount(std::int64_t difference) noexcept
{
    setU32(12, static_cast<std::uint32_t>(getFreeBlocksCount() + difference));
    mDirty = true;
}

void ExtSuperBlock::adjustFreeInodesCount(std::int64_t difference) noexcept
{
    setU32(16, static_cast<std::uint32_t>(getFreeInodesCount() + difference));
    mDirty = true;
}

void ExtSuperBlock::flush(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "flush");
    if (!mDirty || !volume) {
        return;
    }
    Disk::BlockDeviceRef device = volume->getBlockDevice();
    const std::uint64_t blockSize = device->getBytesPerBlock();
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::size_t offset = 0;
    if (!superBlockPlace(blockSize, first, count, offset)) {
        return;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(blockSize * count));
    if (offset != 0) {
        // Keep the bytes around the superblock.
        device->read(first, count, buffer.data());
    }
    std::memcpy(buffer.data() + offset, mBytes.data(), kSize);
    device->write(first, count, buffer.data());
    mDirty = false;
}

std::ostream& ExtSuperBlock::diagnosticDisplay(std::ostream& out) const
{
    Core::TraceScope scope(kClassName, "diagnosticDisplay");
    auto line = [&out](const char* label) -> std::ostream& { return out << std::setw(37) << label; };
    line("Volume name: ") << getVolumeLabel() << '\n';
    line("Revision: ") << getRevisionLevel() << '.' << getMinorRevisionLevel() << '\n';
    line("Total inodes: ") << getInodesCount() << '\n';
    line("Free inodes: ") << getFreeInodesCount() << '\n';
    line("Total blocks: ") << u32(4) << '\n';
    line("Reserved blocks: ") << getReservedBlocksCount() << '\n';
    line("Free blocks: ") << getFreeBlocksCount() << '\n';
    line("First data block: ") << getFirstDataBlock() << '\n';
    line("Logical block size: ") << getBlockSize() << '\n';
    line("Logical fragment size: ") << getFragmentSize() << '\n';
    line("Blocks per group: ") << getBlocksPerGroup() << '\n';
    line("Fragments per group: ") << getFragmentsPerGroup() << '\n';
    line("Inodes per group: ") << getInodesPerGroup() << '\n';
    if (getRevisionLevel() >= 1) {
        line("First inode: ") << u32(84) << '\n';
    }
    line("Inode size: ") << getInodeSize() << '\n';
    line("Compatible features: ") << std::hex << getCompatibleFeatures() << std::dec << '\n';
    line("RO compatible features: ") << std::hex << getReadOnlyCompatibleFeatures() << std::dec << '\n';
    line("Incompatible features: ") << std::hex << getIncompatibleFeatures() << std::dec << '\n';
    if (getJournalInode() != 0) {
        line("Journal inode: ") << getJournalInode() << '\n';
    }
    return out;
}

bool ExtSuperBlock::isSafeToMount(bool forWriting) const
{
    Core::TraceScope scope(kClassName, "isSafeToMount");
    if ((getCompatibleFeatures() & ~kCompatSupported) != 0) {
        writeClassLog(kClassName, kWarningLevel, "WARNING: unsupported compatible feature detected\n");
    }
    if ((getReadOnlyCompatibleFeatures() & ~kRoCompatSupported) != 0) {
        if (forWriting) {
            return false;
        }
        writeClassLog(kClassName, kWarningLevel, "WARNING: unsupported rocompatible feature detected\n");
    }
    if ((getIncompatibleFeatures() & ~kIncompatSupported) != 0) {
        writeClassLog(kClassName, kWarningLevel, "WARNING: unsupported incompatible feature detected\n");
        return false;
    }
    if ((getIncompatibleFeatures() & kIncompatRecover) != 0 || getState() != 1) {
        return false;
    }
    return true;
}

} // namespace Tovra::Filesystem
