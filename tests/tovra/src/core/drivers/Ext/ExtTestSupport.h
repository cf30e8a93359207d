// ext filesystems made by mke2fs in image files, read and written through
// the ext driver's parts, and a driver context that records what the
// driver would hand to the image and the status line.
#pragma once

#include "Filesystem/FilesystemTestDoubles.h"
#include "TestSupport/ShellCommand.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ExtTest {

namespace Core = Tovra::Core;
namespace Ext = Tovra::Ext;
using DiskTest::TempFolder;
using FilesystemTest::ImageDevice;

inline int run(const std::string& command)
{
    return TestSupport::runQuiet(command);
}

// Output and errors.
inline std::string output(const std::string& command)
{
    return TestSupport::commandOutput(command, true);
}

inline bool haveExtTools()
{
    return run("command -v mke2fs") == 0 && run("command -v debugfs") == 0 && run("command -v e2fsck") == 0;
}

// debugfs's answer to one request on an image.
inline std::string debugfs(const std::string& image, const std::string& request)
{
    return output("debugfs -R '" + request + "' " + image);
}

// The inode number debugfs gives a path; 0 when absent.
inline std::uint32_t inodeOf(const std::string& image, const std::string& path)
{
    const std::string stat = debugfs(image, "stat " + path);
    const std::size_t at = stat.find("Inode: ");
    return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::strtoul(stat.c_str() + at + 7, nullptr, 10));
}

// A source image that logs the reads asked of it (start and count in sectors).
class LoggedReadsDevice : public ImageDevice {
public:
    explicit LoggedReadsDevice(const std::string& file) : ImageDevice(file) {}
    bool handleRead(Tovra::Disk::IoRequestRead& request) override
    {
        read.emplace_back(request.start, request.count);
        return ImageDevice::handleRead(request);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> read;
};

struct Record {
    std::uint8_t type;
    std::uint8_t subType;
    std::vector<std::uint8_t> data;
};

struct IndexEntry {
    std::uint32_t inode;
    std::uint32_t size;
    std::string name;
    bool hardLink;
};

class TestContext : public Ext::ExtDriverContext {
public:
    bool isImageCreation() const override { return creating; }
    bool isCopyPass() const override { return copyPass; }
    void addExt2Entry(std::uint32_t inode, std::uint32_t, std::uint16_t, std::uint32_t size, const std::string& name,
                      bool hardLink) override
    {
        entries.push_back({inode, size, name, hardLink});
    }
    void sendRecord(std::uint8_t type, std::uint8_t subType, std::vector<std::uint8_t>& data) override
    {
        records.push_back({type, subType, data});
    }
    void displayMessage(std::uint32_t id, const char* text) override
    {
        messages.push_back(text == nullptr ? std::string() : std::string(text));
    }
    void updateSectorCount(std::uint64_t sectors) override { done += sectors; }

    bool creating = false;
    bool copyPass = false;
    std::vector<IndexEntry> entries;
    std::vector<Record> records;
    std::vector<std::string> messages;
    std::uint64_t done = 0;
};

// The superblock of an image.
inline std::vector<std::uint8_t> superBlockOf(const std::string& image)
{
    ImageDevice device(image);
    std::vector<std::uint8_t> superblock(1024);
    Ext::ExtDriverContext::ReadExt2SuperBlock(device, superblock.data());
    return superblock;
}

// A context reading the image as its source, with its inode cache.
inline void openSource(TestContext& context, const std::string& image, std::vector<std::uint8_t>& superblock)
{
    auto device = std::make_shared<ImageDevice>(image);
    superblock.assign(1024, 0);
    Ext::ExtDriverContext::ReadExt2SuperBlock(*device, superblock.data());
    context.setSourceDevice(device);
    context.setBlockSize(Ext::superBlockBlockSize(superblock.data()));
    context.setInodeCache(
        std::make_unique<Ext::INodeCache>(context, Ext::InodeSize(superblock.data()), superblock.data()));
}

inline bool readSourceInode(TestContext& context, const std::vector<std::uint8_t>& superblock, std::uint32_t inode,
                            std::vector<std::uint8_t>& buffer)
{
    buffer.assign(Ext::InodeSize(superblock.data()), 0);
    return context.getInodeCache()->ReadInodeFromSrc(
        Core::loadLittleEndian32(superblock.data() + Ext::Sb::kInodesPerGroup), inode, buffer.data(),
        Ext::groupDescriptorSize(superblock.data()));
}

// A new filesystem on a destination image of bytes, built from a source superblock.
inline void buildDestination(TestContext& context, const std::string& image, std::uint64_t bytes,
                             const std::vector<std::uint8_t>& sourceSuperBlock)
{
    run("truncate -s 0 " + image);
    run("truncate -s " + std::to_string(bytes) + " " + image);
    auto device = std::make_shared<ImageDevice>(image);
    context.setDestinationDevice(device);
    context.setBlockSize(Ext::superBlockBlockSize(sourceSuperBlock.data()));
    if (context.getInodeCache() == nullptr)
        context.setInodeCache(std::make_unique<Ext::INodeCache>(context, Ext::InodeSize(sourceSuperBlock.data())));
    context.createBlockCache();
    context.setNewFileSystem(std::make_unique<Ext::Ext2FileSystem>(context, sourceSuperBlock.data(), bytes / 512));
}

// A directory inode of a source-like shape: mode 040755, size blocks × B.
inline std::vector<std::uint8_t> directoryInode(std::uint32_t inodeSize, std::uint32_t size, bool extents)
{
    std::vector<std::uint8_t> node(inodeSize, 0);
    Core::storeLittleEndian16(node.data() + Ext::In::kMode, 040755);
    Core::storeLittleEndian32(node.data() + Ext::In::kSize, size);
    Core::storeLittleEndian32(node.data() + Ext::In::kMtime, 1700000000);
    if (extents)
        Core::storeLittleEndian32(node.data() + Ext::In::kFlags, Ext::In::kFlagExtents);
    return node;
}

// An empty regular file of the new filesystem: its inode number.
inline std::uint32_t newEmptyFile(TestContext& context)
{
    Ext::Ext2FileSystem& fileSystem = context.newFileSystem();
    const std::uint32_t inode = fileSystem.AllocateInode();
    std::vector<std::uint8_t> node(context.inodeCache().getInodeSize(), 0);
    Core::storeLittleEndian16(node.data() + Ext::In::kMode, 0100644);
    Core::storeLittleEndian16(node.data() + Ext::In::kLinks, 1);
    context.inodeCache().WriteInode(context, fileSystem, inode, node.data());
    return inode;
}

// The root and lost+found, as a copy makes them.
inline void makeRoot(TestContext& context, bool extents)
{
    const std::uint32_t blockSize = context.getBlockSize();
    const std::uint32_t inodeSize = static_cast<std::uint32_t>(context.inodeCache().getInodeSize());
    context.CreateExt2Dir(2, 2, "", directoryInode(inodeSize, blockSize, extents).data());
    const std::uint32_t lost = context.newFileSystem().AllocateInode();
    context.CreateExt2Dir(2, lost, "lost+found", directoryInode(inodeSize, 4 * blockSize, extents).data());
}

inline void finish(TestContext& context)
{
    context.dropBlockCache();
    context.newFileSystem().SyncExt2FileSystem();
}

} // namespace ExtTest
