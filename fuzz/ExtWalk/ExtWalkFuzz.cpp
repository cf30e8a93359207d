// The ext driver's walkers over a damaged or hostile ext2/3/4 partition:
// the superblock, source inodes through the inode cache and their attribute
// blocks, directory entries and extent trees from the root down; then a new
// filesystem built from the superblock on a small memory partition, whose
// root directory block takes the source root's first block before names are
// linked and looked up.
// The input is a sparse disk image (Support/SparseDiskImage.h) of the
// partition; the seeds are such images of filesystems mke2fs made.
#include "Disk/BlockDevice/BlockDevice.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/base/GError.h"

#include "Core/Exception.h"
#include "Support/MemoryPartition.h"
#include "Support/QuietEngine.h"
#include "Support/SparseDiskDrive.h"
#include "Support/SparseDiskImage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace Core = Tovra::Core;
namespace Ext = Tovra::Ext;

constexpr std::uint64_t kDestinationSectors = 4096;
constexpr int kMostDirectories = 32;
constexpr int kMostBlocks = 64;

class FuzzContext : public Ext::ExtDriverContext {
public:
    bool isImageCreation() const override { return true; }
    bool isCopyPass() const override { return true; }
    void addExt2Entry(std::uint32_t, std::uint32_t, std::uint16_t, std::uint32_t, const std::string&, bool) override {}
    void sendRecord(std::uint8_t, std::uint8_t, std::vector<std::uint8_t>&) override {}
};

// The data blocks of a source inode, at most kMostBlocks.
std::vector<std::uint64_t> sourceBlocks(FuzzContext& context, const std::uint8_t* superblock,
                                        const std::vector<std::uint8_t>& inode)
{
    std::vector<std::uint64_t> blocks;
    const std::uint32_t blockSize = context.getBlockSize();
    if ((Core::loadLittleEndian32(inode.data() + Ext::In::kFlags) & Ext::In::kFlagExtents) != 0) {
        Ext::walkExtents(
            inode.data() + Ext::In::kBlock, blockSize, Core::loadLittleEndian32(superblock + Ext::Sb::kBlocksCount),
            [&](std::uint64_t block, std::uint8_t* buffer) {
                context.ReadBlock(Ext::kSourceSide, static_cast<std::uint32_t>(block), buffer, 1);
                return true;
            },
            [&](const Ext::Extent& extent) {
                for (std::uint32_t i = 0; i < extent.length && blocks.size() < kMostBlocks; ++i)
                    blocks.push_back(extent.start + i);
                return blocks.size() < kMostBlocks;
            });
        return blocks;
    }
    for (int slot = 0; slot < Ext::In::kDirectSlots; ++slot)
        if (Ext::inodePointer(inode.data(), slot) != 0)
            blocks.push_back(Ext::inodePointer(inode.data(), slot));
    return blocks;
}

// The directories from the root, breadth first; the names found and the root's first block.
void walkSource(FuzzContext& context, const std::uint8_t* superblock, std::vector<std::string>& names,
                std::vector<std::uint8_t>& rootBlock)
{
    const std::uint32_t blockSize = context.getBlockSize();
    const std::uint32_t perGroup = Core::loadLittleEndian32(superblock + Ext::Sb::kInodesPerGroup);
    const std::uint32_t descriptorSize = Ext::groupDescriptorSize(superblock);
    std::vector<std::uint32_t> queue{2};
    std::set<std::uint32_t> seen{2};
    std::vector<std::uint8_t> inode(context.inodeCache().getInodeSize());
    std::vector<std::uint8_t> block(blockSize);
    for (std::size_t next = 0; next < queue.size() && next < kMostDirectories; ++next) {
        if (!context.inodeCache().ReadInodeFromSrc(perGroup, queue[next], inode.data(), descriptorSize))
            continue;
        (void)Ext::InodeFileSize(inode.data());
        (void)Ext::HasNoDataBlocks(inode.data(), blockSize);
        const std::uint32_t attributes = Core::loadLittleEndian32(inode.data() + Ext::In::kFileAcl);
        if (attributes != 0 && attributes < Core::loadLittleEndian32(superblock + Ext::Sb::kBlocksCount)) {
            context.ReadBlock(Ext::kSourceSide, attributes, block.data(), 1);
            (void)Ext::soundAttributeBlock(block.data(), blockSize);
        }
        for (std::uint64_t number : sourceBlocks(context, superblock, inode)) {
            if (number >= Core::loadLittleEndian32(superblock + Ext::Sb::kBlocksCount))
                break;
            context.ReadBlock(Ext::kSourceSide, static_cast<std::uint32_t>(number), block.data(), 1);
            if (rootBlock.empty())
                rootBlock = block;
            Ext::DirEntry entry;
            for (std::size_t offset = 0; offset < blockSize; offset += entry.recordLength) {
                if (!Ext::readDirEntry(block.data(), blockSize, offset, entry))
                    break;
                if (entry.inode == 0 || entry.nameLength == 0)
                    continue;
                const std::string name(reinterpret_cast<const char*>(entry.name), entry.nameLength);
                if (name != "." && name != ".." && names.size() < 16)
                    names.push_back(name);
                if (entry.fileType == 2 && seen.insert(entry.inode).second)
                    queue.push_back(entry.inode);
            }
        }
    }
}

void buildDestination(FuzzContext& context, const std::uint8_t* superblock, const std::vector<std::string>& names,
                      const std::vector<std::uint8_t>& rootBlock)
{
    context.setDestinationDevice(std::make_shared<Tovra::Fuzz::MemoryPartition>(kDestinationSectors));
    context.createBlockCache();
    context.setInodeCache(std::make_unique<Ext::INodeCache>(context, Ext::InodeSize(superblock)));
    context.setNewFileSystem(std::make_unique<Ext::Ext2FileSystem>(context, superblock, kDestinationSectors));
    Ext::Ext2FileSystem& fileSystem = context.newFileSystem();
    const std::uint32_t blockSize = context.getBlockSize();
    std::vector<std::uint8_t> directory(context.inodeCache().getInodeSize(), 0);
    Core::storeLittleEndian16(directory.data() + Ext::In::kMode, 040755);
    Core::storeLittleEndian32(directory.data() + Ext::In::kSize, blockSize);
    context.CreateExt2Dir(2, 2, "", directory.data());
    const std::uint32_t sub = fileSystem.AllocateInode();
    Core::storeLittleEndian32(directory.data() + Ext::In::kFlags, Ext::In::kFlagExtents);
    context.CreateExt2Dir(2, sub, "sub", directory.data());
    for (const std::string& name : names) {
        (void)context.LinkFile(2, name, sub, 040755);
        (void)context.LinkFile(sub, name, sub, 040755);
    }
    (void)context.StringToInode(("/sub/" + (names.empty() ? std::string("x") : names.back())).c_str());
    // The root's directory block as the source's first one has it.
    std::vector<std::uint8_t> root(context.inodeCache().getInodeSize());
    context.inodeCache().ReadInode(fileSystem, 2, root.data());
    if (!rootBlock.empty())
        context.WriteBlock(Ext::inodePointer(root.data(), 0), rootBlock.data(), 1);
    for (const std::string& name : names) {
        (void)context.StringToInode(("/" + name + "/" + name).c_str());
        (void)context.LinkFile(2, name, sub, 0100644);
    }
    context.dropBlockCache();
    fileSystem.SyncExt2FileSystem();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid() || image.getBlockSize() != 512)
        return 0;
    FuzzContext context;
    std::uint8_t superblock[1024];
    try {
        const Tovra::Disk::BlockDeviceRef source = TovraFuzz::openSparseDisk(image);
        if (!Ext::ExtDriverContext::ReadExt2SuperBlock(*source, superblock))
            return 0;
        const std::uint32_t blockSize = Ext::superBlockBlockSize(superblock);
        if (blockSize < 1024 || blockSize > 4096)
            return 0;
        context.setSourceDevice(source);
        context.setBlockSize(blockSize);
        context.setInodeCache(std::make_unique<Ext::INodeCache>(context, Ext::InodeSize(superblock), superblock));
        std::vector<std::string> names;
        std::vector<std::uint8_t> rootBlock;
        walkSource(context, superblock, names, rootBlock);
        buildDestination(context, superblock, names, rootBlock);
    } catch (const Tovra::GError&) {
    } catch (const Tovra::Core::GeneralException&) {
    }
    return 0;
}
