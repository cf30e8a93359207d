// Paths in the new filesystem: names looked up directory by directory,
// symbolic links followed.
#include "Core/Trace.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/base/GError.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tovra::Ext {

namespace {

constexpr const char* kClassName = "DcExt";
// The test in followLink is linkCount > kMostLinks with counting from 0, so a chain of six links
// is followed and the seventh raises the error. The count is nesting depth: two links side by side
// in one path both start from the same linkCount.
constexpr int kMostLinks = 5;

// The lengths are compared first because a directory entry's name has no terminating zero; "lib"
// therefore does not match "lib64", and memcmp stays inside the name.
bool sameName(const DirEntry& entry, const char* name, std::size_t length)
{
    return entry.nameLength == length && std::memcmp(entry.name, name, length) == 0;
}

} // namespace

// Returns 0 for a null path and for each error code openNamedFile returns; an empty path is the
// root, inode 2. Too many links is raised as an error, not returned as 0.
std::uint32_t ExtDriverContext::StringToInode(const char* path)
{
    Core::TraceScope scope(kClassName, "StringToInode");
    if (path == nullptr)
        return 0;
    const std::size_t length = std::strlen(path);
    if (length == 0)
        return 2;
    // This one block buffer is handed down through the whole lookup, so what it holds is lost at
    // the next directory walk or link read.
    std::vector<std::uint8_t> block(getBlockSize());
    std::uint32_t result = 0;
    return openNamedFile(2, 2, path, length, true, 0, block.data(), result) == 0 ? result : 0;
}

// Resolves a path in two halves: lookupParent walks to the directory of the last name, then
// lookupFile finds that name there. An absolute path starts at root, a relative one at base. It
// and followLink call each other until something other than a link is reached.
int ExtDriverContext::openNamedFile(std::uint32_t root, std::uint32_t base, const char* path, std::size_t length,
                                    bool follow, int linkCount, std::uint8_t* block, std::uint32_t& result)
{
    const char* last = nullptr;
    std::size_t lastLength = 0;
    std::uint32_t directory = 0;
    int error = lookupParent(root, base, path, length, linkCount, block, last, lastLength, directory);
    if (error != 0)
        return error;
    // A path that ends in a slash, such as "/usr/", or is just "/", leaves no last name, so the
    // directory reached is the answer.
    if (lastLength == 0) {
        result = directory;
        return 0;
    }
    std::uint32_t found = 0;
    error = lookupFile(directory, last, lastLength, block, found);
    if (error != 0)
        return error;
    // Without follow a link in the last place is itself the result; links in earlier places have
    // already been followed by lookupParent.
    if (!follow) {
        result = found;
        return 0;
    }
    return followLink(root, directory, found, linkCount, block, result);
}

// For "/usr/lib/x" this looks up "usr" and "lib" and returns with last at "x". last points into
// path and is not a copy, so the path's bytes must outlive its use.
int ExtDriverContext::lookupParent(std::uint32_t root, std::uint32_t base, const char* path, std::size_t length,
                                   int linkCount, std::uint8_t* block, const char*& last, std::size_t& lastLength,
                                   std::uint32_t& directory)
{
    const char* at = path;
    const char* end = path + length;
    directory = base;
    if (at < end && *at == '/') {
        directory = root;
        ++at;
    }
    for (;;) {
        const char* slash = std::find(at, end, '/');
        if (slash == end) {
            last = at;
            lastLength = static_cast<std::size_t>(end - at);
            return 0;
        }
        // Doubled slashes give an empty name, which is passed over and leaves directory unchanged.
        if (slash != at) {
            std::uint32_t found = 0;
            int error = lookupFile(directory, at, static_cast<std::size_t>(slash - at), block, found);
            if (error != 0)
                return error;
            // The directory holding the link goes in by value as the base of a relative target, so
            // the same variable can take the result.
            error = followLink(root, directory, found, linkCount, block, directory);
            if (error != 0)
                return error;
        }
        at = slash + 1;
    }
}

int ExtDriverContext::lookupFile(std::uint32_t directory, const char* name, std::size_t length, std::uint8_t* block,
                                 std::uint32_t& result)
{
    INodeCache& cache = inodeCache();
    std::vector<std::uint8_t> node(static_cast<std::size_t>(cache.getInodeSize()));
    cache.ReadInode(newFileSystem(), directory, node.data());
    if (!isDirectoryMode(inodeMode(node.data())))
        return kErrNameAbsent;
    // With this flag the inode's block area holds an extent tree root instead of block pointers,
    // so the search must branch before anything reads it as pointers.
    if ((Core::loadLittleEndian32(node.data() + In::kFlags) & In::kFlagExtents) != 0)
        return LookupFileInDirExtents(node.data() + In::kBlock, name, length, result);
    bool matched = false;
    const int error = WalkDir(directory, 0, block,
                              [&](std::uint8_t* entry, std::uint32_t offset, std::uint32_t size, std::uint8_t* data) {
                                  // LookupProcedure: the entry of that name ends the walk.
                                  DirEntry found;
                                  if (!readDirEntry(data, size, offset, found) || !sameName(found, name, length))
                                      return 0;
                                  result = found.inode;
                                  matched = true;
                                  // matched is set beside the abort because the walk's return
                                  // value alone does not tell a hit from a walk that reached the
                                  // directory's end.
                                  return kWalkAbort;
                              });
    if (error != 0)
        return error;
    return matched ? 0 : kErrNameAbsent;
}

int ExtDriverContext::LookupFileInDirExtents(const std::uint8_t* extentRoot, const char* name, std::size_t length,
                                             std::uint32_t& result)
{
    Core::TraceScope scope(kClassName, "LookupFileInDirExtents");
    Ext2FileSystem& fileSystem = newFileSystem();
    const std::uint32_t blockSize = getBlockSize();
    std::vector<std::uint8_t> block(blockSize);
    // This stays the answer if the walk finishes without the visitor finding the name or a bad
    // entry.
    int error = kErrNameAbsent;
    const ExtentWalk walk = walkExtents(
        extentRoot, blockSize, fileSystem.getBlocksCount(),
        [&](std::uint64_t number, std::uint8_t* buffer) {
            ReadBlock(kDestinationSide, static_cast<std::uint32_t>(number), buffer, 1);
            return true;
        },
        [&](const Extent& extent) {
            for (std::uint32_t i = 0; i < extent.length; ++i) {
                ReadBlock(kDestinationSide, static_cast<std::uint32_t>(extent.start + i), block.data(), 1);
                DirEntry entry;
                // Each step is the length the entry itself gives, so after an unreadable entry
                // there is no next offset and the search ends as corrupt.
                for (std::uint32_t offset = 0; offset < blockSize; offset += entry.recordLength) {
                    if (!readDirEntry(block.data(), blockSize, offset, entry)) {
                        error = kErrCorruptDirectory;
                        return false;
                    }
                    // An entry with inode 0 is unused, yet an old name may still stand in it.
                    if (entry.inode != 0 && sameName(entry, name, length)) {
                        result = entry.inode;
                        error = 0;
                        return false;
                    }
                }
            }
            return true;
        });
    return walk == ExtentWalk::Corrupt ? kErrCorruptDirectory : error;
}

int ExtDriverContext::followLink(std::uint32_t root, std::uint32_t directory, std::uint32_t inode, int linkCount,
                                 std::uint8_t* block, std::uint32_t& result)
{
    INodeCache& cache = inodeCache();
    std::vector<std::uint8_t> node(static_cast<std::size_t>(cache.getInodeSize()));
    cache.ReadInode(newFileSystem(), inode, node.data());
    if ((inodeMode(node.data()) & In::kTypeMask) != In::kTypeSymlink) {
        result = inode;
        return 0;
    }
    // Tested after the type check, so a path at the limit still succeeds when it ends in something
    // that is not a link.
    if (linkCount > kMostLinks)
        raiseSystemError(static_cast<int>(ERROR_LINUX_TOO_MANY_SYMBOLIC_LINKS), static_cast<int>(inode));
    const std::uint32_t blockSize = getBlockSize();
    const std::uint64_t size = InodeFileSize(node.data());
    std::string target;
    // A short target is stored in the inode's own block area; the cap keeps a wrong size from
    // reading past that area.
    if (HasNoDataBlocks(node.data(), blockSize)) {
        target.assign(reinterpret_cast<const char*>(node.data() + In::kBlock),
                      static_cast<std::size_t>(std::min<std::uint64_t>(size, In::kBlockArea)));
    } else {
        std::uint64_t first = inodePointer(node.data(), 0);
        if ((Core::loadLittleEndian32(node.data() + In::kFlags) & In::kFlagExtents) != 0) {
            ExtentHeader header;
            // At most one block of target is read, so a tree with index levels or no extents is
            // treated as a name not found.
            if (!readExtentHeader(node.data() + In::kBlock, In::kBlockArea, header) || header.depth != 0 ||
                header.entries == 0)
                return kErrNameAbsent;
            first = extentAt(node.data() + In::kBlock, 0).start;
        }
        Ext2FileSystem& fileSystem = newFileSystem();
        if (first < fileSystem.getFirstDataBlock() || first >= fileSystem.getBlocksCount())
            return kErrNameAbsent;
        ReadBlock(kDestinationSide, static_cast<std::uint32_t>(first), block, 1);
        // Copied out because the nested lookup reuses block while it is still parsing the target.
        target.assign(reinterpret_cast<const char*>(block),
                      static_cast<std::size_t>(std::min<std::uint64_t>(size, blockSize)));
    }
    return openNamedFile(root, directory, target.data(), target.size(), true, linkCount + 1, block, result);
}

} // namespace Tovra::Ext
