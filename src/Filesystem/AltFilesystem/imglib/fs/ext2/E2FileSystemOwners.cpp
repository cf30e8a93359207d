#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2File.h"

#include <algorithm>
#include <limits>

namespace {

constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/ext2/e2filesystem";

std::string inGroup(const char* what, std::uint32_t group)
{
    return std::string(what) + " in group " + std::to_string(group);
}

[[noreturn]] void refuse(std::uint32_t line, std::uint32_t block, std::uint32_t inode, const std::string& owner)
{
    throw AError(kErrorFsLocation, kSource, line,
                 "Block " + std::to_string(block) + " of inode " + std::to_string(inode) + " is also used by " +
                     owner + ".");
}

} // namespace

bool E2FileSystem::metadataOwner(std::uint32_t block, std::string& name) const
{
    if (block < firstDataBlock()) {
        return false;
    }
    for (std::uint32_t g = 0; g < mGroupCount; ++g) {
        const std::uint64_t start = firstDataBlock() + static_cast<std::uint64_t>(g) * blocksPerGroup();
        if (hasSuperBlockCopy(g)) {
            if (block == start) {
                name = inGroup("Superblock", g);
                return true;
            }
            if (block > start && block <= start + mDescriptorBlocks) {
                name = inGroup("Group desc table", g);
                return true;
            }
        }
        if (block == groupBlockBitmap(g)) {
            name = inGroup("Block bitmap", g);
            return true;
        }
        if (block == groupInodeBitmap(g)) {
            name = inGroup("Inode bitmap", g);
            return true;
        }
        const std::uint64_t table = groupInodeTable(g);
        if (block >= table && block < table + static_cast<std::uint64_t>(mInodeSize) * inodesPerGroup() / mBlockSize) {
            name = inGroup("Inode table", g);
            return true;
        }
    }
    return false;
}

bool E2FileSystem::isJournalBlock(std::uint32_t block)
{
    if (!mJournalKnown) {
        mJournalKnown = true;
        if (testInode(kJournalInode)) {
            // A journal that cannot be mapped owns nothing here; its own
            // damage shows when it is read.
            try {
                E2File journal(*this, nullptr, nullptr);
                journal.open(kJournalInode);
                mJournalBlocks = journal.usedBlocks();
            } catch (const AError&) {
                mJournalBlocks.clear();
            }
        }
    }
    return std::binary_search(mJournalBlocks.begin(), mJournalBlocks.end(), block);
}

void E2FileSystem::checkFileBlock(std::uint32_t block, std::uint32_t inode)
{
    checkBlock(block);
    if (!mCheckOwners) {
        return;
    }
    if (mMetadataRuns.empty()) {
        for (std::uint32_t g = 0; g < mGroupCount; ++g) {
            const std::uint32_t start = firstDataBlock() + g * blocksPerGroup();
            if (hasSuperBlockCopy(g)) {
                mMetadataRuns.emplace_back(start, 1 + mDescriptorBlocks);
            }
            mMetadataRuns.emplace_back(groupBlockBitmap(g), 1);
            mMetadataRuns.emplace_back(groupInodeBitmap(g), 1);
            mMetadataRuns.emplace_back(groupInodeTable(g), mInodeSize * inodesPerGroup() / mBlockSize);
        }
        std::sort(mMetadataRuns.begin(), mMetadataRuns.end());
    }
    // The last run that starts at or before the block.
    const auto after = std::upper_bound(mMetadataRuns.begin(), mMetadataRuns.end(),
                                        std::make_pair(block, std::numeric_limits<std::uint32_t>::max()));
    if (after != mMetadataRuns.begin() && block - std::prev(after)->first < std::prev(after)->second) {
        std::string owner;
        if (metadataOwner(block, owner)) {
            refuse(__LINE__, block, inode, owner);
        }
    }
    if (inode != kJournalInode && isJournalBlock(block)) {
        refuse(__LINE__, block, inode, "Journal inode");
    }
}

bool E2FileSystem::treeOwner(std::uint32_t directory, const std::string& directoryPath, std::uint32_t block,
                             std::uint32_t except, std::set<std::uint32_t>& visited, EntryRecord& record,
                             std::string& path)
{
    for (const EntryRecord& child : listChildren(directory)) {
        const auto inode = static_cast<std::uint32_t>(child.id);
        if (!visited.insert(inode).second) {
            continue;
        }
        const std::string childPath =
            child.name == "." ? directoryPath : (directoryPath == "/" ? "/" : directoryPath + "/") + child.name;
        if (inode != except) {
            bool uses = false;
            // A file that cannot be mapped is passed over: its damage shows
            // when it is read.
            try {
                E2File& file = acquireFile(inode);
                uses = file.usesBlock(block);
                releaseFile(inode);
            } catch (const AError&) {
                uses = false;
            }
            if (uses) {
                record = child;
                path = childPath;
                return true;
            }
        }
        if (child.type == kEntryDirectory && child.name != "." && child.name != ".." &&
            treeOwner(inode, childPath, block, except, visited, record, path)) {
            return true;
        }
    }
    return false;
}

bool E2FileSystem::blockOwner(std::uint32_t block, EntryRecord& record)
{
    std::string name;
    if (metadataOwner(block, name)) {
        record = EntryRecord();
        record.id = 0;
        record.name = name;
        return true;
    }
    if (block < firstDataBlock()) {
        return false;
    }
    if (testInode(kJournalInode)) {
        E2File& journal = acquireFile(kJournalInode);
        const bool uses = journal.usesBlock(block);
        releaseFile(kJournalInode);
        if (uses) {
            record = EntryRecord();
            record.id = kJournalInode;
            record.name = "Journal inode";
            return true;
        }
    }
    std::set<std::uint32_t> visited;
    std::string path;
    return treeOwner(kRootInode, "/", block, 0, visited, record, path);
}

std::string E2FileSystem::otherOwner(std::uint32_t block, std::uint32_t except)
{
    try {
        std::string name;
        if (metadataOwner(block, name)) {
            return name;
        }
        if (except != kJournalInode && isJournalBlock(block)) {
            return "Journal inode";
        }
        std::set<std::uint32_t> visited;
        EntryRecord record;
        std::string path;
        if (treeOwner(kRootInode, "/", block, except, visited, record, path)) {
            return path;
        }
    } catch (const AError&) {
    }
    return {};
}

void E2FileSystem::claimBlocks(std::uint32_t inode, std::vector<std::uint32_t> blocks)
{
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    for (std::size_t i = 0; i < blocks.size();) {
        std::size_t j = i + 1;
        while (j < blocks.size() && blocks[j] == blocks[j - 1] + 1) {
            ++j;
        }
        const std::uint32_t first = blocks[i];
        const std::uint32_t end = blocks[j - 1] + 1;
        // The first claimed run that ends after first.
        auto at = mClaimed.upper_bound(first);
        if (at != mClaimed.begin() && std::prev(at)->second > first) {
            --at;
        }
        if (at != mClaimed.end() && at->first < end) {
            const std::uint32_t shared = std::max(first, at->first);
            const std::string owner = otherOwner(shared, inode);
            refuse(__LINE__, shared, inode, owner.empty() ? "another file" : owner);
        }
        mClaimed[first] = end;
        i = j;
    }
}
