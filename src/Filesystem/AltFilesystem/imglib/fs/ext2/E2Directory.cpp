/*
 * Walks and edits the linked entry records of an ext2 directory, one block at a time. All methods
 * share one block buffer: readBlock loads it, checkEntry vets a record before its fields are used,
 * and writeBlock stores the buffer back. open has to come first, and close hands the shared file
 * object back to the volume. A search reuses the buffer and cursor of next, so lookup, remove,
 * removeInodes and isEmpty leave the directory rewound to its start.
 */
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2Directory.h"

#include "Core/ByteOrder.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2File.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"

#include <cstring>

namespace {

constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/ext2/e2dir";

using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;

// Bytes an entry takes: an 8-byte header plus the name, rounded up to a multiple of 4. A 3-byte
// name needs 12 bytes, a 5-byte name 16.
std::uint32_t needed(std::uint32_t nameLength)
{
    return (nameLength + 11) & ~3u;
}

struct Entry {
    std::uint32_t inode;
    std::uint32_t length;
    std::uint32_t nameLength;
    std::uint8_t type;
};

Entry entryAt(const std::uint8_t* block, std::uint32_t offset)
{
    return {loadLittleEndian32(block + offset), loadLittleEndian16(block + offset + 4), block[offset + 6],
            block[offset + 7]};
}

} // namespace

E2Directory::~E2Directory()
{
    // Callers close; a directory left open is only let go.
    if (mFile != nullptr) {
        // An exception leaving a destructor would end the program, so an AError from close is
        // dropped here.
        try {
            close();
        } catch (const AError&) {
        }
    }
}

void E2Directory::open(std::uint32_t inode)
{
    close();
    E2File& file = mVolume.acquireFile(inode);
    if (!file.isDirectory()) {
        mVolume.releaseFile(inode);
        throw AError(kErrorDirectoryOpen, kSource, __LINE__);
    }
    // mFile is set only after the directory check, so a refused inode leaves the object closed and
    // its file already released.
    mFile = &file;
    mInode = inode;
    mBlock.resize(mVolume.blockSize());
    mModified = false;
    mValid = readBlock(0);
}

// Loads a block and resets the cursor. A short read means the directory has ended, and false is
// what stops every block loop here.
bool E2Directory::readBlock(std::uint32_t index)
{
    mBlockIndex = index;
    mCursor = 0;
    std::uint64_t position = static_cast<std::uint64_t>(index) * mVolume.blockSize();
    return mFile->read(position, mVolume.blockSize(), mBlock.data(), nullptr) == mVolume.blockSize();
}

void E2Directory::writeBlock(std::uint32_t index)
{
    std::uint64_t position = static_cast<std::uint64_t>(index) * mVolume.blockSize();
    mFile->write(position, mVolume.blockSize(), mBlock.data());
    mModified = true;
}

void E2Directory::checkEntry(std::uint32_t offset) const
{
    const std::uint32_t bs = mVolume.blockSize();
    if (offset + 8 > bs) {
        throw AError(kErrorEntryNotFound, kSource, __LINE__);
    }
    const Entry entry = entryAt(mBlock.data(), offset);
    // Each record leads to the next through its length, so a length below 8 could stall a walk and
    // one past the block would leave the buffer. The name length is checked only for entries in
    // use, since an unused one may keep stale values.
    if (entry.length <= 7 || offset + entry.length > bs || entry.type > 7 ||
        (entry.inode != 0 && 8 + entry.nameLength > entry.length)) {
        throw AError(kErrorEntryNotFound, kSource, __LINE__,
                     "A damaged entry in directory " + std::to_string(mInode) + ".");
    }
}

bool E2Directory::next(EntryRecord& record)
{
    while (mValid) {
        if (mCursor >= mVolume.blockSize()) {
            mValid = readBlock(mBlockIndex + 1);
            continue;
        }
        checkEntry(mCursor);
        const Entry entry = entryAt(mBlock.data(), mCursor);
        const std::uint32_t offset = mCursor;
        // The cursor moves on before statInode runs, so if that throws, the following call
        // continues with the next entry.
        mCursor += entry.length;
        if (entry.inode == 0) {
            continue;
        }
        const std::string name(reinterpret_cast<const char*>(mBlock.data() + offset + 8), entry.nameLength);
        mVolume.statInode(entry.inode, name, record);
        if (name == "." || name == "..") {
            record.flags |= kFlagReserved;
        }
        return true;
    }
    return false;
}

std::uint32_t E2Directory::lookup(const std::string& name)
{
    for (bool valid = readBlock(0); valid; valid = readBlock(mBlockIndex + 1)) {
        for (std::uint32_t offset = 0; offset < mVolume.blockSize();) {
            checkEntry(offset);
            const Entry entry = entryAt(mBlock.data(), offset);
            if (entry.inode != 0 && entry.nameLength == name.size() &&
                std::memcmp(mBlock.data() + offset + 8, name.data(), name.size()) == 0) {
                // The search overwrote the buffer and cursor, so the directory is rewound; a walk
                // with next starts over after a lookup.
                mValid = readBlock(0);
                return entry.inode;
            }
            offset += entry.length;
        }
    }
    mValid = readBlock(0);
    return 0;
}

// Takes the first gap that is large enough and does not look for an existing entry of the same
// name. The name length is stored in one byte, so the name has to fit in 255 bytes.
void E2Directory::insert(std::uint32_t inode, const std::string& name, std::uint8_t type)
{
    const std::uint32_t bs = mVolume.blockSize();
    const std::uint32_t space = needed(static_cast<std::uint32_t>(name.size()));
    const auto fill = [&](std::uint32_t offset, std::uint32_t length) {
        storeLittleEndian32(mBlock.data() + offset, inode);
        storeLittleEndian16(mBlock.data() + offset + 4, static_cast<std::uint16_t>(length));
        mBlock[offset + 6] = static_cast<std::uint8_t>(name.size());
        mBlock[offset + 7] = type;
        std::memcpy(mBlock.data() + offset + 8, name.data(), name.size());
    };
    std::uint32_t index = 0;
    for (bool valid = readBlock(0); valid; valid = readBlock(++index)) {
        // A zeroed first block has no valid record yet. It must be caught before checkEntry, which
        // would reject its length of 0.
        if (index == 0 && loadLittleEndian32(mBlock.data()) == 0 && loadLittleEndian16(mBlock.data() + 4) == 0 &&
            mBlock[6] == 0) {
            fill(0, bs);
            writeBlock(0);
            return;
        }
        for (std::uint32_t offset = 0; offset < bs;) {
            checkEntry(offset);
            const Entry entry = entryAt(mBlock.data(), offset);
            const std::uint32_t used = entry.inode != 0 ? needed(entry.nameLength) : 0;
            // Slack behind a used entry counts as free. An entry of length 1012 with a 5-byte name
            // uses 16 bytes; it is cut to 16 and the new entry takes the other 996.
            const std::uint32_t free = entry.length - used;
            if (free >= space) {
                if (entry.inode == 0) {
                    fill(offset, entry.length);
                } else {
                    storeLittleEndian16(mBlock.data() + offset + 4, static_cast<std::uint16_t>(used));
                    fill(offset + used, free);
                }
                writeBlock(index);
                return;
            }
            offset += entry.length;
        }
    }
    // Every block is full: the directory grows by one block.
    mFile->setSize(static_cast<std::uint64_t>(index + 1) * bs);
    // The buffer still holds older contents, and the file had to grow first because E2File::write
    // does not go past the stored size.
    std::memset(mBlock.data(), 0, bs);
    fill(0, bs);
    writeBlock(index);
}

void E2Directory::remove(const std::string& name)
{
    std::uint32_t index = 0;
    for (bool valid = readBlock(0); valid; valid = readBlock(++index)) {
        // Offset 0 is a valid entry, so ~0u stands for no previous entry in this block.
        std::uint32_t previous = ~0u;
        for (std::uint32_t offset = 0; offset < mVolume.blockSize();) {
            checkEntry(offset);
            const Entry entry = entryAt(mBlock.data(), offset);
            if (entry.inode != 0 && entry.nameLength == name.size() &&
                std::memcmp(mBlock.data() + offset + 8, name.data(), name.size()) == 0) {
                storeLittleEndian32(mBlock.data() + offset, 0);
                // The entry before absorbs the removed one: lengths 12 and 16 become 28. The first
                // entry of a block has nothing before it, so it stays in place with inode 0.
                if (previous != ~0u) {
                    std::uint32_t length = loadLittleEndian16(mBlock.data() + previous + 4) + entry.length;
                    const std::uint32_t after = offset + entry.length;
                    // An unused entry right behind is absorbed in the same step; the bound keeps
                    // its header inside the block.
                    if (after + 8 <= mVolume.blockSize() && loadLittleEndian32(mBlock.data() + after) == 0) {
                        checkEntry(after);
                        length += loadLittleEndian16(mBlock.data() + after + 4);
                    }
                    storeLittleEndian16(mBlock.data() + previous + 4, static_cast<std::uint16_t>(length));
                }
                writeBlock(index);
                mValid = readBlock(0);
                return;
            }
            previous = offset;
            offset += entry.length;
        }
    }
    mValid = readBlock(0);
    throw AError(kErrorEntryNotFound, kSource, __LINE__);
}

void E2Directory::removeInodes(const std::set<std::uint32_t>& inodes)
{
    std::uint32_t index = 0;
    for (bool valid = readBlock(0); valid; valid = readBlock(++index)) {
        bool changed = false;
        std::uint32_t previous = ~0u;
        for (std::uint32_t offset = 0; offset < mVolume.blockSize();) {
            checkEntry(offset);
            const Entry entry = entryAt(mBlock.data(), offset);
            if (entry.inode != 0 && inodes.count(entry.inode) != 0) {
                storeLittleEndian32(mBlock.data() + offset, 0);
                changed = true;
                if (previous != ~0u) {
                    storeLittleEndian16(mBlock.data() + previous + 4,
                                        static_cast<std::uint16_t>(loadLittleEndian16(mBlock.data() + previous + 4) +
                                                                   entry.length));
                    // The walk resumes at the entry that grew. Its inode is 0 or not in the set,
                    // so the next pass steps over the whole merged length, and a run of listed
                    // entries collapses into one.
                    offset = previous;
                    continue;
                }
            }
            previous = offset;
            offset += entry.length;
        }
        if (changed) {
            writeBlock(index);
        }
    }
    mValid = readBlock(0);
}

bool E2Directory::isEmpty()
{
    for (bool valid = readBlock(0); valid; valid = readBlock(mBlockIndex + 1)) {
        for (std::uint32_t offset = 0; offset < mVolume.blockSize();) {
            checkEntry(offset);
            const Entry entry = entryAt(mBlock.data(), offset);
            if (entry.inode != 0) {
                const std::string name(reinterpret_cast<const char*>(mBlock.data() + offset + 8), entry.nameLength);
                if (name != "." && name != "..") {
                    mValid = readBlock(0);
                    return false;
                }
            }
            offset += entry.length;
        }
    }
    mValid = readBlock(0);
    return true;
}

void E2Directory::close()
{
    if (mFile == nullptr) {
        return;
    }
    const std::uint32_t inode = mInode;
    if (mModified) {
        // The engine keeps no directory index: a changed directory is read
        // linearly from now on.
        std::uint32_t flags = loadLittleEndian32(mFile->record() + E2Inode::kFlags);
        if ((flags & E2Inode::kFlagIndexed) != 0) {
            flags &= ~E2Inode::kFlagIndexed;
            storeLittleEndian32(mFile->record() + E2Inode::kFlags, flags);
            mFile->markDirty();
        }
    }
    // The members are cleared before the release, so if releaseFile throws, the directory already
    // counts as closed and a second close does nothing. The flag change above needs the file and
    // must stay ahead of this.
    mFile = nullptr;
    mInode = 0;
    mModified = false;
    mValid = false;
    mVolume.releaseFile(inode);
}
