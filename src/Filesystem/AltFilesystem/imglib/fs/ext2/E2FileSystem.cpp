#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"

#include "Core/ByteOrder.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/Disk.h"
#include "Filesystem/AltFilesystem/imglib/common/Progress.h"
#include "Filesystem/AltFilesystem/imglib/common/TextHelpers.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2Directory.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2File.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2InodeTableCache.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/ext2/e2filesystem";

using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;

bool isPowerOfSmall(std::uint32_t n, std::uint32_t base)
{
    if (n == 0) {
        return false;
    }
    while (n % base == 0) {
        n /= base;
    }
    return n == 1;
}

AError invalid(std::uint32_t line, const std::string& note = {})
{
    return note.empty() ? AError(kErrorVolumeInvalid, kSource, line) : AError(kErrorVolumeInvalid, kSource, line, note);
}

} // namespace

E2FileSystem::E2FileSystem(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount, std::uint32_t flags)
    : FileSystem(disk, startSector, sectorCount, flags)
{
    load();
    mCheckOwners = true;
}

E2FileSystem::E2FileSystem(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount,
                           const TransferItemList* items, const EmbeddedPartition* embedded)
    : FileSystem(disk, startSector, sectorCount, embedded)
{
    std::memset(mSuper.data(), 0, 1024);
    mLayoutPending = true;
    if (items != nullptr) {
        mItems = *items;
        mTransferMode = true;
        mTransferPending = true;
    }
}

E2FileSystem::~E2FileSystem()
{
    mDirectories.clear();
    mFiles.clear();
    mLiveFiles.clear();
}

// Superblock and descriptor fields.

std::uint32_t E2FileSystem::sb32(std::uint32_t offset) const
{
    return loadLittleEndian32(mSuper.data() + offset);
}
std::uint16_t E2FileSystem::sb16(std::uint32_t offset) const
{
    return loadLittleEndian16(mSuper.data() + offset);
}
void E2FileSystem::setSb32(std::uint32_t offset, std::uint32_t value)
{
    storeLittleEndian32(mSuper.data() + offset, value);
    mSuperDirty = true;
}
void E2FileSystem::setSb16(std::uint32_t offset, std::uint16_t value)
{
    storeLittleEndian16(mSuper.data() + offset, value);
    mSuperDirty = true;
}
std::uint32_t E2FileSystem::gd32(std::uint32_t group, std::uint32_t offset) const
{
    return loadLittleEndian32(mDescriptors.data() + 32 * static_cast<std::size_t>(group) + offset);
}
std::uint16_t E2FileSystem::gd16(std::uint32_t group, std::uint32_t offset) const
{
    return loadLittleEndian16(mDescriptors.data() + 32 * static_cast<std::size_t>(group) + offset);
}
void E2FileSystem::setGd32(std::uint32_t group, std::uint32_t offset, std::uint32_t value)
{
    storeLittleEndian32(mDescriptors.data() + 32 * static_cast<std::size_t>(group) + offset, value);
    mDescriptorsDirty = true;
}
void E2FileSystem::setGd16(std::uint32_t group, std::uint32_t offset, std::uint16_t value)
{
    storeLittleEndian16(mDescriptors.data() + 32 * static_cast<std::size_t>(group) + offset, value);
    mDescriptorsDirty = true;
}

// The superblock lies at byte 1024 whatever the sector size.
void E2FileSystem::readBytes(std::uint64_t offset, std::uint32_t length, std::uint8_t* out)
{
    const std::uint32_t ss = disk()->getSectorSize();
    const std::uint64_t first = offset / ss;
    const std::uint64_t last = (offset + length + ss - 1) / ss;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>((last - first) * ss));
    readSectors(first, last - first, bytes.data());
    std::memcpy(out, bytes.data() + (offset - first * ss), length);
}

void E2FileSystem::writeBytes(std::uint64_t offset, std::uint32_t length, const std::uint8_t* data)
{
    const std::uint32_t ss = disk()->getSectorSize();
    const std::uint64_t first = offset / ss;
    const std::uint64_t last = (offset + length + ss - 1) / ss;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>((last - first) * ss));
    if (offset % ss != 0 || length % ss != 0) {
        readSectors(first, last - first, bytes.data());
    }
    std::memcpy(bytes.data() + (offset - first * ss), data, length);
    writeSectors(first, last - first, bytes.data());
}

void E2FileSystem::load()
{
    const std::uint32_t ss = disk()->getSectorSize();
    if (ss == 0 || ss > 65536 || sectorCount() * ss < 2048) {
        throw invalid(__LINE__);
    }
    readBytes(1024, 1024, mSuper.data());
    const std::uint32_t logBlock = sb32(E2Super::kLogBlockSize);
    if (sb16(E2Super::kMagic) != 0xEF53 || sb32(E2Super::kBlocksCount) == 0 ||
        logBlock != sb32(E2Super::kLogFragmentSize) || logBlock > 6) {
        throw invalid(__LINE__);
    }
    const std::uint32_t bs = 1024u << logBlock;
    if ((blocksPerGroup() + 7) / 8 > bs || (inodesPerGroup() + 7) / 8 > bs) {
        throw invalid(__LINE__);
    }
    if (revision() > 1) {
        throw invalid(__LINE__, "The volume revision is too new.");
    }
    const std::uint32_t inodeBytes = revision() == 0 ? 128 : sb16(E2Super::kInodeSize);
    if (revision() == 1) {
        const std::uint32_t compat = sb32(E2Super::kCompat);
        const std::uint32_t roCompat = sb32(E2Super::kRoCompat);
        const std::uint32_t incompat = sb32(E2Super::kIncompat);
        if (sb32(E2Super::kFirstInode) != 11 || (compat & ~0x3Eu) != 0 || (roCompat & ~0x03u) != 0 ||
            (incompat & ~0x06u) != 0 || sb32(E2Super::kCreatorOs) != 0) {
            throw invalid(__LINE__, "The volume uses unsupported Ext2/Ext3 features (inode_size=" +
                                        std::to_string(inodeBytes) +
                                        ", first_ino=" + std::to_string(sb32(E2Super::kFirstInode)) +
                                        ", compat=" + UnsignedToHexText(compat, 1) +
                                        ", ro_compat=" + UnsignedToHexText(roCompat, 1) +
                                        ", incompat=" + UnsignedToHexText(incompat, 1) +
                                        ", creator_os=" + std::to_string(sb32(E2Super::kCreatorOs)) + ").");
        }
    }
    // Counts a real volume cannot have: they would send the engine outside
    // the volume or past its tables.
    if (bs % ss != 0 || blocksPerGroup() == 0 || inodesPerGroup() == 0 || inodeBytes < 128 || inodeBytes > bs ||
        (inodeBytes & (inodeBytes - 1)) != 0 || firstDataBlock() > 1 || firstDataBlock() >= blocksCount() ||
        static_cast<std::uint64_t>(blocksCount()) * bs > sectorCount() * ss) {
        throw invalid(__LINE__, "The superblock's counts do not fit the volume.");
    }
    mSuperDirty = false;
    computeGeometry();
    if (static_cast<std::uint64_t>(mGroupCount) * blocksPerGroup() > std::numeric_limits<std::int32_t>::max() ||
        static_cast<std::uint64_t>(mGroupCount) * inodesPerGroup() > std::numeric_limits<std::int32_t>::max() ||
        static_cast<std::uint64_t>(firstDataBlock()) + 1 + mDescriptorBlocks > blocksCount()) {
        throw invalid(__LINE__, "The superblock's counts do not fit the volume.");
    }
    buildTexts();
    mScratch.assign(mBlockSize, 0);

    mDescriptors.assign(static_cast<std::size_t>(mGroupCount) * 32, 0);
    if (mDescriptorBlocks > 1) {
        readBlocks(firstDataBlock() + 1, mDescriptorBlocks - 1, mDescriptors.data());
    }
    readBlocks(firstDataBlock() + mDescriptorBlocks, 1, mScratch.data());
    const std::size_t head = static_cast<std::size_t>(mDescriptorBlocks - 1) * mBlockSize;
    std::memcpy(mDescriptors.data() + head, mScratch.data(), mDescriptors.size() - head);
    mDescriptorsDirty = false;
    for (std::uint32_t g = 0; g < mGroupCount; ++g) {
        if (groupBlockBitmap(g) >= blocksCount() || groupInodeBitmap(g) >= blocksCount() ||
            static_cast<std::uint64_t>(groupInodeTable(g)) + mInodeTableBlocks > blocksCount()) {
            throw invalid(__LINE__, "The group descriptor of group " + std::to_string(g) +
                                        " points past the end of the volume.");
        }
        // Bitmaps and tables never share the boot block or the superblock.
        if (groupBlockBitmap(g) <= firstDataBlock() || groupInodeBitmap(g) <= firstDataBlock() ||
            groupInodeTable(g) <= firstDataBlock()) {
            throw invalid(__LINE__, "The group descriptor of group " + std::to_string(g) +
                                        " points at the superblock.");
        }
    }

    const auto groups = static_cast<std::int32_t>(mGroupCount);
    mBlockBitmap = ABitArray(static_cast<std::int32_t>(mGroupCount * blocksPerGroup()));
    mInodeBitmap = ABitArray(static_cast<std::int32_t>(mGroupCount * inodesPerGroup()));
    mBlockLoaded = ABitArray(groups);
    mBlockDirty = ABitArray(groups);
    mInodeLoaded = ABitArray(groups);
    mInodeDirty = ABitArray(groups);
    mInodeCache = std::make_unique<E2InodeTableCache>(*this, false, true);
}

void E2FileSystem::computeGeometry()
{
    mBlockSize = 1024u << sb32(E2Super::kLogBlockSize);
    mSectorsPerBlock = mBlockSize / disk()->getSectorSize();
    mPointers = mBlockSize / 4;
    mInodeSize = revision() == 0 ? 128 : sb16(E2Super::kInodeSize);
    mGroupCount = static_cast<std::uint32_t>(ceilDiv(blocksCount() - firstDataBlock(), blocksPerGroup()));
    mDescriptorBlocks = static_cast<std::uint32_t>(ceilDiv(mGroupCount, mBlockSize / 32));
    mInodeTableBlocks =
        static_cast<std::uint32_t>(ceilDiv(static_cast<std::uint64_t>(inodesPerGroup()) * mInodeSize, mBlockSize));
}

void E2FileSystem::buildTexts()
{
    mVolumeId = BytesToHexText(mSuper.data() + E2Super::kUuid, 16);
    const char* name = reinterpret_cast<const char*>(mSuper.data() + E2Super::kVolumeName);
    mLabel.assign(name, strnlen(name, 16));
}

bool E2FileSystem::hasSuperBlockCopy(std::uint32_t group) const
{
    if (!hasRoCompat(E2Super::kRoCompatSparse) || group <= 1) {
        return true;
    }
    return isPowerOfSmall(group, 3) || isPowerOfSmall(group, 5) || isPowerOfSmall(group, 7);
}

// Blocks and bitmaps.

void E2FileSystem::readBlocks(std::uint32_t block, std::uint32_t count, void* buffer)
{
    readSectors(static_cast<std::uint64_t>(block) * mSectorsPerBlock,
                static_cast<std::uint64_t>(count) * mSectorsPerBlock, buffer);
}

void E2FileSystem::writeBlocks(std::uint32_t block, std::uint32_t count, const void* buffer)
{
    writeSectors(static_cast<std::uint64_t>(block) * mSectorsPerBlock,
                 static_cast<std::uint64_t>(count) * mSectorsPerBlock, buffer);
}

void E2FileSystem::checkBlock(std::uint32_t block) const
{
    if (block >= blocksCount() || block < firstDataBlock()) {
        throw AError(kErrorFsLocation, kSource, __LINE__,
                     "Block " + std::to_string(block) + " lies outside the volume.");
    }
}

void E2FileSystem::checkInode(std::uint32_t inode) const
{
    if (inode == 0 || inode > mGroupCount * inodesPerGroup()) {
        throw AError(kErrorFsLocation, kSource, __LINE__,
                     "Inode " + std::to_string(inode) + " lies outside the volume.");
    }
}

void E2FileSystem::loadBlockBitmap(std::uint32_t group)
{
    if (mBlockLoaded.test(static_cast<std::int32_t>(group))) {
        return;
    }
    readBlocks(groupBlockBitmap(group), 1, mScratch.data());
    const std::uint32_t bytes = blocksPerGroup() / 8;
    std::memcpy(mBlockBitmap.bytes() + static_cast<std::size_t>(group) * bytes, mScratch.data(), bytes);
    mBlockLoaded.set(static_cast<std::int32_t>(group));
}

void E2FileSystem::loadInodeBitmap(std::uint32_t group)
{
    if (mInodeLoaded.test(static_cast<std::int32_t>(group))) {
        return;
    }
    readBlocks(groupInodeBitmap(group), 1, mScratch.data());
    const std::uint32_t bytes = inodesPerGroup() / 8;
    std::memcpy(mInodeBitmap.bytes() + static_cast<std::size_t>(group) * bytes, mScratch.data(), bytes);
    mInodeLoaded.set(static_cast<std::int32_t>(group));
}

bool E2FileSystem::testBlock(std::uint32_t block)
{
    if (block < firstDataBlock()) {
        return true;
    }
    checkBlock(block);
    const std::uint32_t bit = block - firstDataBlock();
    loadBlockBitmap(bit / blocksPerGroup());
    return mBlockBitmap.test(static_cast<std::int32_t>(bit));
}

bool E2FileSystem::testInode(std::uint32_t inode)
{
    checkInode(inode);
    loadInodeBitmap((inode - 1) / inodesPerGroup());
    return mInodeBitmap.test(static_cast<std::int32_t>(inode - 1));
}

void E2FileSystem::readInode(std::uint32_t inode, std::uint8_t* record)
{
    checkInode(inode);
    mInodeCache->read(inode, record);
}

void E2FileSystem::writeInode(std::uint32_t inode, const std::uint8_t* record)
{
    checkInode(inode);
    mInodeCache->write(inode, record);
}

void E2FileSystem::addGroupDirectories(std::uint32_t group, int delta)
{
    setGd16(group, 16, static_cast<std::uint16_t>(gd16(group, 16) + delta));
}

void E2FileSystem::setLargeFile()
{
    if (revision() == 1 && !hasRoCompat(E2Super::kRoCompatLargeFile)) {
        setSb32(E2Super::kRoCompat, sb32(E2Super::kRoCompat) | E2Super::kRoCompatLargeFile);
    }
}

// Volume queries.

std::uint32_t E2FileSystem::getType()
{
    return hasCompat(E2Super::kCompatJournal) ? 9 : 8;
}

void E2FileSystem::getSizeLimits(std::uint64_t& usedBytes, std::uint64_t& largestBytes)
{
    usedBytes = static_cast<std::uint64_t>(blocksCount() - std::min(freeBlocks(), blocksCount())) * mBlockSize;
    largestBytes = static_cast<std::uint64_t>(mBlockSize) * 0xFFFFFFFF;
}

std::uint32_t E2FileSystem::getFreeSectors()
{
    return freeBlocks() * mSectorsPerBlock;
}

void E2FileSystem::setVolumeLabel(const std::string& label)
{
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    std::uint8_t* name = mSuper.data() + E2Super::kVolumeName;
    std::memset(name, 0, 16);
    std::memcpy(name, label.data(), std::min<std::size_t>(label.size(), 16));
    buildTexts();
    mSuperDirty = true;
}

bool E2FileSystem::needsCheck()
{
    const std::uint16_t state = sb16(E2Super::kState);
    return (state & E2Super::kStateErrors) != 0 || (state & E2Super::kStateValid) == 0 ||
           (revision() == 1 && (sb32(E2Super::kIncompat) & E2Super::kIncompatRecover) != 0);
}

void E2FileSystem::setNeedsCheck(bool needed)
{
    const std::uint16_t state = sb16(E2Super::kState);
    const auto changed = static_cast<std::uint16_t>(needed ? state | E2Super::kStateErrors
                                                           : state & ~E2Super::kStateErrors);
    if (changed == state) {
        return;
    }
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    setSb16(E2Super::kState, changed);
    writeSuperBlockCopies();
}

std::string E2FileSystem::writeRefusal() const
{
    const std::uint16_t state = sb16(E2Super::kState);
    if ((state & E2Super::kStateErrors) != 0) {
        return "The volume has errors.  Please run fsck.";
    }
    if (revision() == 1 && (sb32(E2Super::kIncompat) & E2Super::kIncompatRecover) != 0) {
        return "The volume's journal needs recovery.  Please run fsck.";
    }
    if ((state & E2Super::kStateValid) == 0) {
        return "The volume was not cleanly unmounted.  Please run fsck.";
    }
    return {};
}

void E2FileSystem::beginWriting()
{
    if (isReadOnly() || mWriting) {
        return;
    }
    if (const std::string reason = writeRefusal(); !reason.empty()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__, reason);
    }
    // In use until the clean close sets the bit again.
    storeLittleEndian16(mSuper.data() + E2Super::kState,
                        static_cast<std::uint16_t>(sb16(E2Super::kState) & ~E2Super::kStateValid));
    writePrimarySuperBlock();
    mWriting = true;
}

// Write-back.

void E2FileSystem::writePrimarySuperBlock()
{
    writeBytes(1024, 1024, mSuper.data());
}

void E2FileSystem::writeSuperBlockCopies()
{
    if (!mSuperDirty) {
        return;
    }
    for (std::uint32_t g = 0; g < mGroupCount; ++g) {
        if (!hasSuperBlockCopy(g)) {
            continue;
        }
        if (revision() == 1) {
            storeLittleEndian16(mSuper.data() + E2Super::kGroupNumber, static_cast<std::uint16_t>(std::min(g, 65535u)));
        }
        if (g == 0) {
            writePrimarySuperBlock();
        } else {
            const std::uint64_t block = firstDataBlock() + static_cast<std::uint64_t>(g) * blocksPerGroup();
            writeBytes(block * mBlockSize, 1024, mSuper.data());
        }
    }
    if (revision() == 1) {
        storeLittleEndian16(mSuper.data() + E2Super::kGroupNumber, 0);
    }
    mSuperDirty = false;
}

void E2FileSystem::writeDescriptorCopies()
{
    if (!mDescriptorsDirty) {
        return;
    }
    const std::size_t head = static_cast<std::size_t>(mDescriptorBlocks - 1) * mBlockSize;
    std::fill(mScratch.begin(), mScratch.end(), 0);
    std::memcpy(mScratch.data(), mDescriptors.data() + head, mDescriptors.size() - head);
    for (std::uint32_t g = 0; g < mGroupCount; ++g) {
        if (!hasSuperBlockCopy(g)) {
            continue;
        }
        const std::uint32_t first = firstDataBlock() + 1 + g * blocksPerGroup();
        if (mDescriptorBlocks > 1) {
            writeBlocks(first, mDescriptorBlocks - 1, mDescriptors.data());
        }
        writeBlocks(first + mDescriptorBlocks - 1, 1, mScratch.data());
    }
    mDescriptorsDirty = false;
}

void E2FileSystem::writeBitmaps()
{
    for (std::uint32_t g = 0; g < mGroupCount; ++g) {
        if (Progress* reporter = progress()) {
            const std::string text = "Writing bitmaps: " + std::to_string(g * 100ull / mGroupCount) + "%";
            reporter->update(Progress::kStoredCurrent, text.c_str());
        }
        const auto group = static_cast<std::int32_t>(g);
        if (mBlockDirty.test(group)) {
            const std::uint32_t bytes = blocksPerGroup() / 8;
            std::fill(mScratch.begin(), mScratch.end(), 0);
            std::memcpy(mScratch.data(), mBlockBitmap.bytes() + static_cast<std::size_t>(g) * bytes, bytes);
            writeBlocks(groupBlockBitmap(g), 1, mScratch.data());
            mBlockDirty.clear(group);
        }
        if (mInodeDirty.test(group)) {
            const std::uint32_t bytes = inodesPerGroup() / 8;
            std::fill(mScratch.begin(), mScratch.end(), 0);
            std::memcpy(mScratch.data(), mInodeBitmap.bytes() + static_cast<std::size_t>(g) * bytes, bytes);
            // The bits past the group's inodes are set, as mke2fs leaves them.
            for (std::uint32_t bit = inodesPerGroup(); bit < mBlockSize * 8; ++bit) {
                mScratch[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
            }
            writeBlocks(groupInodeBitmap(g), 1, mScratch.data());
            mInodeDirty.clear(group);
        }
    }
}

void E2FileSystem::shutdown()
{
    if (mShutDown) {
        return;
    }
    mShutDown = true;
    std::exception_ptr failure;
    const auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    for (auto& directory : mDirectories) {
        if (directory) {
            attempt([&] { directory->close(); });
        }
    }
    mDirectories.clear();
    for (auto& entry : mLiveFiles) {
        attempt([&] { entry.second.file->close(); });
    }
    mLiveFiles.clear();
    mFiles.clear();
    if (!isReadOnly() && mInodeCache && !mLayoutPending) {
        attempt([&] {
            mInodeCache->setDirect();
            if (mTransferPending) {
                finishTransfer();
            }
            mInodeCache->finish();
            if (mWriting && !failure) {
                storeLittleEndian16(mSuper.data() + E2Super::kState,
                                    static_cast<std::uint16_t>(sb16(E2Super::kState) | E2Super::kStateValid));
                mSuperDirty = true;
            }
            writeBitmaps();
            writeDescriptorCopies();
            writeSuperBlockCopies();
        });
    }
    mInodeCache.reset();
    mDescriptors.clear();
    mDirMap.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
}
