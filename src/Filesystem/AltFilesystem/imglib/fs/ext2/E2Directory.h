// One directory of an ext2/ext3 volume: its entries read in order,
// inserted and deleted, through the directory's shared file object.
#pragma once

#include "Filesystem/AltFilesystem/imglib/fs/EntryRecord.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class E2FileSystem;
class E2File;

class E2Directory {
public:
    explicit E2Directory(E2FileSystem& volume) : mVolume(volume) {}
    E2Directory(const E2Directory&) = delete;
    E2Directory& operator=(const E2Directory&) = delete;
    ~E2Directory();

    // Error 90 when the inode is not a directory.
    void open(std::uint32_t inode);
    bool next(EntryRecord& record);
    // The first entry named so, or 0.
    std::uint32_t lookup(const std::string& name);
    void insert(std::uint32_t inode, const std::string& name, std::uint8_t type);
    // Error 99 when no entry has the name.
    void remove(const std::string& name);
    void removeInodes(const std::set<std::uint32_t>& inodes);
    // Only "." and ".." in use.
    bool isEmpty();
    void close();
    std::uint32_t inode() const { return mInode; }

private:
    bool readBlock(std::uint32_t index);
    void writeBlock(std::uint32_t index);
    // The entry at offset, checked; false at the block's end.
    void checkEntry(std::uint32_t offset) const;

    E2FileSystem& mVolume;
    E2File* mFile = nullptr;
    std::uint32_t mInode = 0;
    std::vector<std::uint8_t> mBlock;
    std::uint32_t mBlockIndex = 0;
    std::uint32_t mCursor = 0;
    bool mValid = false;
    bool mModified = false;
};
