// Files and directories of an ext2/ext3 volume by handle and by path, and
// the walks over the whole tree.
#include "Core/ByteOrder.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/APath.h"
#include "Filesystem/AltFilesystem/imglib/common/Progress.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2Directory.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2File.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/ext2/e2tree";

using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;

std::vector<std::string> componentsOf(const std::string& path)
{
    return APath(path).componentList();
}

} // namespace

std::uint32_t E2FileSystem::nowSeconds()
{
    // ext2 inode times are 32-bit counts of seconds, hence the narrowing.
    return static_cast<std::uint32_t>(std::time(nullptr));
}

// Accepts 1 to 255 bytes, the ext2 limit for a name. The explicit length of 3 puts the NUL byte
// into the forbidden set; without it the string would end at that byte and only the two slashes
// would be checked.
bool E2FileSystem::isValidName(const std::string& name)
{
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Shared file objects.

E2File& E2FileSystem::acquireFile(std::uint32_t inode, const TransferItemList* items, const EntryRecord* source)
{
    // Every user of an inode shares one E2File, so that a change made through one is seen by the
    // others. Each call needs a matching releaseFile, and the reference is good only until then.
    checkInode(inode);
    auto it = mLiveFiles.find(inode);
    if (it == mLiveFiles.end()) {
        // items and source matter only when the file is first opened; for one that is already live
        // they are ignored. The object enters the table after open() succeeds, so a failed open
        // leaves no entry behind.
        auto file = std::make_unique<E2File>(*this, items, source);
        file->open(inode);
        it = mLiveFiles.emplace(inode, LiveFile{std::move(file), 0}).first;
    }
    ++it->second.users;
    return *it->second.file;
}

// Drops one use and closes the file with the last one. An inode that is not live is ignored.
void E2FileSystem::releaseFile(std::uint32_t inode)
{
    const auto it = mLiveFiles.find(inode);
    if (it == mLiveFiles.end() || --it->second.users > 0) {
        return;
    }
    std::unique_ptr<E2File> file = std::move(it->second.file);
    // The entry leaves the table before close() runs, so if closing throws, no half-closed file
    // can be found by the next acquireFile.
    mLiveFiles.erase(it);
    file->close();
}

// Edits an inode record wherever its current copy is. A live file has the record in memory, and
// changing only the disk would leave that copy out of date, so the change goes there and is marked
// dirty. Otherwise the record is read, changed and written back at once.
void E2FileSystem::changeInode(std::uint32_t inode, const std::function<void(std::uint8_t*)>& change)
{
    const auto it = mLiveFiles.find(inode);
    if (it != mLiveFiles.end()) {
        change(it->second.file->record());
        it->second.file->markDirty();
        return;
    }
    std::vector<std::uint8_t> record(mInodeSize);
    readInode(inode, record.data());
    change(record.data());
    writeInode(inode, record.data());
}

void E2FileSystem::statInode(std::uint32_t inode, const std::string& name, EntryRecord& record)
{
    E2File& file = acquireFile(inode);
    file.stat(record, name);
    if (file.isSparse()) {
        // For a sparse file the size from stat() is replaced with what remainingData() reports
        // from offset 0.
        record.attributes |= kAttributeSparse;
        record.size = file.remainingData(0);
    }
    releaseFile(inode);
}

// File handles.

int E2FileSystem::registerFile(std::uint32_t inode, std::string name)
{
    // The caller must already have acquired the inode, since the handle takes over that use and
    // closeFile releases it. The handle is the index of the slot in mFiles.
    auto open = std::make_unique<OpenFile>();
    open->inode = inode;
    open->name = std::move(name);
    return placeInSlot(mFiles, std::move(open));
}

E2FileSystem::OpenFile& E2FileSystem::openFileAt(int handle)
{
    // Negative numbers, numbers past the table and slots emptied by closeFile are all refused in
    // the same way.
    if (handle < 0 || static_cast<std::size_t>(handle) >= mFiles.size() || !mFiles[handle]) {
        throw AError(kErrorApiMisuse, kSource, __LINE__, "No open file has this handle.");
    }
    return *mFiles[handle];
}

E2File& E2FileSystem::fileOf(int handle)
{
    const std::uint32_t inode = openFileAt(handle).inode;
    // An open handle keeps its inode acquired, so at() finds the entry.
    return *mLiveFiles.at(inode).file;
}

int E2FileSystem::openFileByNumber(std::uint32_t number)
{
    acquireFile(number);
    return registerFile(number, {});
}

int E2FileSystem::openFile(const std::string& path)
{
    if (mTransferPending && !mLayoutPending) {
        // Until the transfer is finished, directories can still contain source inode numbers, and
        // the path lookup below would follow them to the wrong files.
        finishTransfer();
    }
    const std::uint32_t inode = resolvePath(path);
    acquireFile(inode);
    const auto components = componentsOf(path);
    // The root has no components, so its handle gets an empty name.
    return registerFile(inode, components.empty() ? std::string() : components.back());
}

void E2FileSystem::closeFile(int handle)
{
    // The number is copied first because reset() destroys the OpenFile that holds it. The slot
    // stays in the table as null, so other handles keep their index.
    const std::uint32_t inode = openFileAt(handle).inode;
    mFiles[handle].reset();
    releaseFile(inode);
}

TransferItemList E2FileSystem::getFileItems(int handle)
{
    return fileOf(handle).items();
}

std::uint32_t E2FileSystem::readFileItem(int handle, std::uint32_t id, std::uint32_t size, void* buffer, bool& done)
{
    return fileOf(handle).readItem(id, size, buffer, done);
}

std::uint32_t E2FileSystem::writeFileItem(int handle, std::uint32_t id, std::uint32_t count, const void* data)
{
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    return fileOf(handle).writeItem(id, count, data);
}

std::uint32_t E2FileSystem::readFile(int handle, std::uint32_t count, void* buffer, bool* endOfFile)
{
    OpenFile& open = openFileAt(handle);
    // read() advances the position it is given, which belongs to the handle. Two handles on one
    // inode therefore share the file's data but move independently.
    return fileOf(handle).read(open.position, count, static_cast<std::uint8_t*>(buffer), endOfFile);
}

std::uint32_t E2FileSystem::writeFile(int handle, std::uint32_t count, const void* buffer)
{
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    OpenFile& open = openFileAt(handle);
    return fileOf(handle).write(open.position, count, static_cast<const std::uint8_t*>(buffer));
}

// Positions from 0 up to and including the size are allowed. In a file of 100 bytes, kSeekEnd with
// -10 gives 90, while +1 gives 101 and throws. An unknown whence returns without moving the
// handle.
void E2FileSystem::seekFile(int handle, std::int64_t offset, int whence)
{
    OpenFile& open = openFileAt(handle);
    const auto size = static_cast<std::int64_t>(fileOf(handle).size());
    std::int64_t target = 0;
    switch (whence) {
    case kSeekStart:
        target = offset;
        break;
    case kSeekCurrent:
        target = static_cast<std::int64_t>(open.position) + offset;
        break;
    case kSeekEnd:
        target = size + offset;
        break;
    default:
        return;
    }
    if (target < 0 || target > size) {
        throw AError(kErrorFileSeek, kSource, __LINE__);
    }
    open.position = static_cast<std::uint64_t>(target);
}

void E2FileSystem::statFile(int handle, EntryRecord& record)
{
    OpenFile& open = openFileAt(handle);
    fileOf(handle).stat(record, open.name);
}

// Growing a regular file is checked against the free space before anything changes; shrinking it
// needs no check. Blocks the file already needs are not asked for again: going from 3 blocks to 10
// requires 7 free ones.
void E2FileSystem::setFileSize(int handle, std::uint64_t size)
{
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    OpenFile& open = openFileAt(handle);
    E2File& file = fileOf(handle);
    if (size > file.size() && file.isRegular() &&
        E2File::blocksNeeded(size, mBlockSize) > E2File::blocksNeeded(file.size(), mBlockSize) + freeBlocks()) {
        throw AError(kErrorVolumeFull, kSource, __LINE__);
    }
    file.setSize(size);
    // From 2 GiB on, a size no longer fits a signed 32-bit number, and ext2 marks volumes holding
    // such files with a feature flag.
    if (size >= (1ull << 31)) {
        setLargeFile();
    }
    // After a cut to 1000 bytes, a position of 5000 moves back to 1000, so it stays within the
    // range seekFile allows.
    open.position = std::min(open.position, size);
}

// Translates a byte offset into a sector of the volume; an offset at or past the end gives 0. With
// 4096-byte blocks of 8 sectors, offset 5000 lies in file block 1, at byte 904. If that block is
// stored at 100, the result is 8 * 100 + 904 / 512 = 801.
std::uint64_t E2FileSystem::getFileSector(int handle, std::uint64_t offset)
{
    E2File& file = fileOf(handle);
    if (offset >= file.size()) {
        return 0;
    }
    const std::uint32_t block = file.blockAt(static_cast<std::uint32_t>(offset / mBlockSize));
    const std::uint32_t ss = mBlockSize / mSectorsPerBlock;
    return static_cast<std::uint64_t>(mSectorsPerBlock) * block + (offset % mBlockSize) / ss;
}

// Directory handles.

int E2FileSystem::openDirectory(const std::string& path)
{
    const std::uint32_t inode = resolvePath(path);
    auto directory = std::make_unique<E2Directory>(*this);
    // Opened before it is given a slot, so a path that is not a directory throws without using up
    // a handle.
    directory->open(inode);
    return placeInSlot(mDirectories, std::move(directory));
}

void E2FileSystem::closeDirectory(int handle)
{
    if (handle < 0 || static_cast<std::size_t>(handle) >= mDirectories.size() || !mDirectories[handle]) {
        throw AError(kErrorApiMisuse, kSource, __LINE__, "No open directory has this handle.");
    }
    // Moved out of the table first, so the handle is already free if close() throws.
    std::unique_ptr<E2Directory> directory = std::move(mDirectories[handle]);
    directory->close();
}

bool E2FileSystem::readDirectory(int handle, EntryRecord& record)
{
    if (handle < 0 || static_cast<std::size_t>(handle) >= mDirectories.size() || !mDirectories[handle]) {
        throw AError(kErrorApiMisuse, kSource, __LINE__, "No open directory has this handle.");
    }
    return mDirectories[handle]->next(record);
}

bool E2FileSystem::isDirectoryOpen(std::uint32_t inode) const
{
    // Slots of closed directories are null and must be skipped.
    return std::any_of(mDirectories.begin(), mDirectories.end(),
                       [&](const auto& directory) { return directory && directory->inode() == inode; });
}

// Paths.

std::uint32_t E2FileSystem::lookupIn(std::uint32_t directory, const std::string& name)
{
    // Returns 0 when the directory has no such name, which callers use to tell a missing entry
    // from an error.
    E2Directory listing(*this);
    try {
        listing.open(directory);
    } catch (const AError& error) {
        // Only the failure to open the inode as a directory is turned into a path error. Other
        // errors keep their own status.
        if (error.status() != kErrorDirectoryOpen) {
            throw;
        }
        // A component below a file.
        throw AError(kErrorPathInvalid, kSource, __LINE__, "The path passes through a file.");
    }
    const std::uint32_t inode = listing.lookup(name);
    listing.close();
    return inode;
}

std::uint32_t E2FileSystem::resolvePath(const std::string& path)
{
    // Starts at the root and looks up one component at a time. A path without components gives the
    // root itself.
    std::uint32_t current = kRootInode;
    for (const std::string& component : componentsOf(path)) {
        const std::uint32_t next = lookupIn(current, component);
        if (next == 0) {
            throw AError(kErrorPathInvalid, kSource, __LINE__, "\"" + path + "\" was not found.");
        }
        current = next;
    }
    return current;
}

// Walks all components but the last and creates those that are missing. For a, b and c it makes
// sure a and b exist and returns the inode of b; the caller deals with c.
std::uint32_t E2FileSystem::makeDirectories(const std::vector<std::string>& components)
{
    std::uint32_t current = kRootInode;
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        std::uint32_t next = lookupIn(current, components[i]);
        if (next == 0) {
            if (!isValidName(components[i])) {
                throw AError(kErrorPathInvalid, kSource, __LINE__, "\"" + components[i] + "\" is not a valid name.");
            }
            next = createInode(current, components[i], 0, nowSeconds(), 0x41ED);
        }
        current = next;
    }
    return current;
}

// The record starts with a link count of 0, and the addEntry calls at the end do the counting. The
// record has to be written before acquireFile, which opens the inode from it.
std::uint32_t E2FileSystem::createInode(std::uint32_t parent, const std::string& name, std::uint64_t size,
                                        std::uint32_t unixTime, std::uint16_t mode)
{
    const bool directory = (mode & E2Inode::kTypeMask) == E2Inode::kDirectory;
    const std::uint32_t inode = allocateInode(parent, directory);
    std::vector<std::uint8_t> record(mInodeSize, 0);
    storeLittleEndian16(record.data() + E2Inode::kMode, mode);
    storeLittleEndian32(record.data() + E2Inode::kAccessTime, unixTime);
    storeLittleEndian32(record.data() + E2Inode::kChangeTime, unixTime);
    storeLittleEndian32(record.data() + E2Inode::kModifyTime, unixTime);
    if (mInodeSize > 128) {
        // The extra fields' length, as the kernel and mke2fs keep it.
        storeLittleEndian16(record.data() + 128, 32);
    }
    writeInode(inode, record.data());
    E2File& file = acquireFile(inode);
    try {
        // A new directory gets exactly one block for its entries, whatever size was passed.
        file.setSize(directory ? mBlockSize : size);
        if (size >= (1ull << 31)) {
            setLargeFile();
        }
    } catch (...) {
        releaseFile(inode);
        throw;
    }
    releaseFile(inode);
    // For a directory, "." and the name in the parent bring its own count to 2, and ".." adds one
    // to the parent. A regular file ends up with 1.
    if (directory) {
        addEntry(inode, inode, ".", entryType(2));
        addEntry(inode, parent, "..", entryType(2));
    }
    addEntry(parent, inode, name, entryType(directory ? 2 : 1));
    return inode;
}

// Each entry is one link, so the count of the inode it names goes up along with it. That inode
// need not be the new one: adding ".." raises the count of the parent.
void E2FileSystem::addEntry(std::uint32_t directory, std::uint32_t inode, const std::string& name, std::uint8_t type)
{
    {
        E2Directory target(*this);
        target.open(directory);
        target.insert(inode, name, type);
        target.close();
    }
    changeInode(inode, [](std::uint8_t* record) {
        storeLittleEndian16(record + E2Inode::kLinks,
                            static_cast<std::uint16_t>(loadLittleEndian16(record + E2Inode::kLinks) + 1));
    });
}

// Takes the name out of the parent and lowers the link count; the inode and its blocks are freed
// only when no link is left. A directory that is not empty is refused before anything is changed.
void E2FileSystem::removeEntry(std::uint32_t parent, std::uint32_t inode, const std::string& name)
{
    // A listing open on the parent stays valid: its cursor is past the
    // entry and the data is shared.
    E2File& file = acquireFile(inode);
    const bool directory = file.isDirectory();
    if (directory) {
        E2Directory contents(*this);
        contents.open(inode);
        const bool empty = contents.isEmpty();
        contents.close();
        if (!empty) {
            releaseFile(inode);
            throw AError(kErrorFileDelete, kSource, __LINE__, "The directory is not empty.");
        }
    }
    try {
        E2Directory holder(*this);
        holder.open(parent);
        holder.remove(name);
        holder.close();
        std::uint8_t* record = file.record();
        const std::uint16_t links = loadLittleEndian16(record + E2Inode::kLinks);
        // A directory loses two links, its name in the parent and its own "."; a file loses one. A
        // file with 2 names keeps a count of 1 and all its data.
        const std::uint16_t drop = directory ? 2 : 1;
        const auto left = static_cast<std::uint16_t>(links > drop ? links - drop : 0);
        storeLittleEndian16(record + E2Inode::kLinks, left);
        file.markDirty();
        if (left == 0) {
            file.setSize(0);
            // An attribute block can be shared by several inodes, so it is not simply freed with
            // the file. Its own reference count decides: 3 becomes 2 and is written back, while 1
            // or less releases the block.
            const std::uint32_t attributeBlock = loadLittleEndian32(record + E2Inode::kAttributeBlock);
            releaseInode(inode, directory);
            if (attributeBlock != 0) {
                checkBlock(attributeBlock);
                std::vector<std::uint8_t> block(mBlockSize);
                readBlocks(attributeBlock, 1, block.data());
                const std::uint32_t references = loadLittleEndian32(block.data() + 4);
                if (references <= 1) {
                    releaseBlock(attributeBlock);
                } else {
                    storeLittleEndian32(block.data() + 4, references - 1);
                    writeBlocks(attributeBlock, 1, block.data());
                }
            }
            // The record goes; it is cleared on the disk, with the deletion time.
            std::vector<std::uint8_t> cleared(mInodeSize, 0);
            // Apart from this time the record is all zeros. ext2 recognizes a deleted inode by a
            // zero link count and a deletion time.
            storeLittleEndian32(cleared.data() + E2Inode::kDeleteTime, nowSeconds());
            writeInode(inode, cleared.data());
            file.detach();
            if (directory) {
                // The ".." of the removed directory was a link to the parent, so the parent's
                // count drops by one and stops at 0.
                changeInode(parent, [](std::uint8_t* parentRecord) {
                    const std::uint16_t count = loadLittleEndian16(parentRecord + E2Inode::kLinks);
                    storeLittleEndian16(parentRecord + E2Inode::kLinks,
                                        static_cast<std::uint16_t>(count > 0 ? count - 1 : 0));
                });
            }
        }
    } catch (...) {
        // The use taken at the top is given back on this path too; otherwise the file would stay
        // live for good.
        releaseFile(inode);
        throw;
    }
    releaseFile(inode);
}

// Size, free space and name are checked before makeDirectories runs, so a request that fails one
// of them leaves no new parent directories behind. An existing name is an error; nothing is
// overwritten.
void E2FileSystem::create(const std::string& path, std::uint64_t size, std::uint64_t time, std::uint16_t attributes,
                          bool directory)
{
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    if (mTransferPending && !mLayoutPending) {
        // A pending transfer is completed first, because the lookups below need directories with
        // final inode numbers.
        finishTransfer();
    }
    const std::uint16_t mode = directory ? E2Inode::kDirectory : E2Inode::kRegular;
    if (size > E2File::largestSizeFor(mode, mBlockSize)) {
        throw AError(kErrorFileTooLarge, kSource, __LINE__);
    }
    if (E2File::blocksNeeded(directory ? mBlockSize : size, mBlockSize) > freeBlocks()) {
        throw AError(kErrorVolumeFull, kSource, __LINE__);
    }
    const auto components = componentsOf(path);
    if (components.empty()) {
        throw AError(kErrorFileCreate, kSource, __LINE__);
    }
    if (!isValidName(components.back())) {
        throw AError(kErrorFileCreate, kSource, __LINE__, "\"" + components.back() + "\" is not a valid name.");
    }
    const std::uint32_t parent = makeDirectories(components);
    if (lookupIn(parent, components.back()) != 0) {
        throw AError(kErrorNameNotUnique, kSource, __LINE__);
    }
    // Starts from read-only permissions, 0555 for a directory and 0444 for a file. Adding 0x80
    // sets the owner's write bit, which gives 0755 and 0644.
    std::uint16_t finalMode = directory ? 0x416D : 0x8124;
    if ((attributes & kAttributeReadOnly) == 0) {
        finalMode |= 0x80;
    }
    createInode(parent, components.back(), directory ? 0 : size,
                static_cast<std::uint32_t>(EntryRecord::toUnixSeconds(time)), finalMode);
}

// Removes one file or one empty directory. The root is refused, as it has no parent entry to take
// out.
void E2FileSystem::remove(const std::string& path)
{
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    auto components = componentsOf(path);
    if (components.empty()) {
        throw AError(kErrorFileDelete, kSource, __LINE__, "The root cannot be deleted.");
    }
    const std::uint32_t inode = resolvePath(path);
    const std::string name = components.back();
    components.pop_back();
    std::string parentPath;
    for (const std::string& component : components) {
        // Joins what is left after the last component is dropped: for a, b and c this is "/a/b".
        // For a single component it stays empty, which resolvePath takes as the root.
        parentPath += "/" + component;
    }
    removeEntry(resolvePath(parentPath), inode, name);
}

// Whole-tree walks.

std::vector<EntryRecord> E2FileSystem::listChildren(std::uint32_t directory)
{
    // Reads the whole listing and closes the directory before returning, so the recursive walks do
    // not keep a directory open at every level they descend.
    E2Directory listing(*this);
    listing.open(directory);
    EntryRecord record;
    std::vector<EntryRecord> children;
    while (listing.next(record)) {
        children.push_back(record);
    }
    listing.close();
    return children;
}

// Visits each inode once, under the first name met. That covers files with several names, and it
// also ends the recursion, because a directory is marked before its children are read and its "."
// and ".." then lead to visited inodes.
void E2FileSystem::walkDigest(std::uint32_t directory, const std::string& path, const std::string& indent,
                              TreeDigest& digest)
{
    for (const EntryRecord& child : listChildren(directory)) {
        if (mVisited.count(static_cast<std::uint32_t>(child.id)) != 0) {
            continue;
        }
        mVisited.insert(static_cast<std::uint32_t>(child.id));
        E2File& file = acquireFile(static_cast<std::uint32_t>(child.id));
        try {
            claimBlocks(static_cast<std::uint32_t>(child.id), file.usedBlocks());
            file.digest(digest, indent + child.name);
        } catch (...) {
            releaseFile(static_cast<std::uint32_t>(child.id));
            throw;
        }
        releaseFile(static_cast<std::uint32_t>(child.id));
        if (child.type == kEntryDirectory) {
            const std::string childPath = path + "/" + child.name;
            digest.announceDirectory(childPath);
            // The indent grows by one space per level, while the full path is used only for
            // announcing directories.
            walkDigest(static_cast<std::uint32_t>(child.id), childPath, indent + " ", digest);
        }
    }
}

// Starts with empty sets, because buildDirectoryMap uses the same two and may have left its
// visited inodes behind.
void E2FileSystem::walkTree(TreeDigest& digest)
{
    mVisited.clear();
    mClaimed.clear();
    // The root counts as visited, so that its "." and ".." are passed over.
    mVisited.insert(kRootInode);
    {
        E2File& root = acquireFile(kRootInode);
        std::vector<std::uint32_t> blocks = root.usedBlocks();
        // Released before the blocks are claimed, so an exception from claimBlocks leaves no use
        // of the root open.
        releaseFile(kRootInode);
        claimBlocks(kRootInode, std::move(blocks));
    }
    walkDigest(kRootInode, "", "", digest);
    mClaimed.clear();
}

// Adds the inode's attribute block to the space estimate, once per block however many inodes share
// it. The field is read only when the volume has the attribute feature.
void E2FileSystem::countAttributeBlock(const std::uint8_t* inode)
{
    if (!hasCompat(E2Super::kCompatAttributes)) {
        return;
    }
    const std::uint32_t block = loadLittleEndian32(inode + E2Inode::kAttributeBlock);
    if (block != 0 && mAttributeBlocks.count(block) == 0) {
        // Registers the source block with no target; getTransferItems takes its count from this
        // table.
        mAttributeBlocks[block] = {};
        mSpace.addRaw(mBlockSize);
        mSpace.add(mBlockSize);
    }
}

// Recursively adds everything below a directory to the map, the space estimate and the table of
// attribute blocks. Inodes already visited are skipped, so a file with several names is counted
// once, under the first.
void E2FileSystem::readDirectoryTree(std::uint32_t directory)
{
    for (const EntryRecord& child : listChildren(directory)) {
        const auto inode = static_cast<std::uint32_t>(child.id);
        if (mVisited.count(inode) != 0) {
            continue;
        }
        mDirMap->add(child, directory);
        std::vector<std::uint8_t> bytes(mInodeSize);
        readInode(inode, bytes.data());
        // The inode counts its storage in units of 512 bytes, whatever the block size: a value of
        // 8 is 4096 bytes.
        const std::uint64_t allocated = static_cast<std::uint64_t>(loadLittleEndian32(bytes.data() + E2Inode::kSectors)) * 512;
        E2File& file = acquireFile(inode);
        const std::uint64_t size = file.size();
        std::vector<std::uint32_t> blocks = file.usedBlocks();
        releaseFile(inode);
        claimBlocks(inode, std::move(blocks));
        const std::uint64_t needed = E2File::blocksNeeded(size, mBlockSize) * mBlockSize;
        // A file with holes occupies less than its size would need, so the raw figure takes the
        // allocated bytes. A 1 MiB file with a single 4096-byte block adds 4096, while a fully
        // stored file adds its exact size. The inode record is added in both cases.
        mSpace.addRaw((allocated < needed ? allocated : size) + mInodeSize);
        mSpace.add(allocated);
        mVisited.insert(inode);
        countAttributeBlock(bytes.data());
        if (child.type == kEntryDirectory) {
            if (Progress* reporter = progress()) {
                // At least 1, so the percentage never divides by zero. With 50 inodes visited out
                // of 200 in use it shows 25%.
                const std::uint64_t used = std::max<std::uint64_t>(1, inodesCount() - freeInodes());
                const std::string text = "Reading directories: " + std::to_string(mVisited.size() * 100 / used) + "%";
                if (reporter->update(Progress::kStoredCurrent, text.c_str()) != 0) {
                    // Leaves the whole recursion. buildDirectoryMap catches it, discards the
                    // partial map and passes the error on.
                    throw AError(kErrorCancelled, kSource, __LINE__);
                }
            }
            readDirectoryTree(inode);
        }
    }
}

// Builds the map once and returns the same one afterwards. The walk also fills mSpace and
// mAttributeBlocks, so both are meaningful only after this has run.
DirMap& E2FileSystem::buildDirectoryMap()
{
    if (mDirMap) {
        return *mDirMap;
    }
    mDirMap = std::make_unique<DirMap>(4096, 0);
    mVisited.clear();
    mClaimed.clear();
    mSpace = SpaceEstimate();
    // The root is entered by hand with parent 0. The recursion never adds it, because it is marked
    // as visited and its "." and ".." are skipped.
    EntryRecord root;
    std::vector<std::uint32_t> rootBlocks;
    {
        E2File& file = acquireFile(kRootInode);
        file.stat(root, "/");
        rootBlocks = file.usedBlocks();
        releaseFile(kRootInode);
    }
    mDirMap->add(root, 0);
    mSpace.addRaw(root.size + mInodeSize);
    mSpace.add(E2File::blocksNeeded(root.size, mBlockSize) * mBlockSize);
    mVisited.insert(kRootInode);
    mDirMap->setRootId(kRootInode);
    {
        std::vector<std::uint8_t> bytes(mInodeSize);
        readInode(kRootInode, bytes.data());
        countAttributeBlock(bytes.data());
    }
    // The free count is capped at the total, so the unsigned subtraction cannot wrap.
    const std::uint64_t used = blocksCount() - std::min(freeBlocks(), blocksCount());
    // The figures from here on estimate the metadata of a volume just large enough for the used
    // blocks, not one of the source's size.
    const std::uint64_t mebibytes = used * mBlockSize >> 20;
    // One inode is planned per 4096 bytes from 3 to 8192 MiB and per 8192 bytes otherwise,
    // expressed in blocks and at least 1. With 1024-byte blocks and 1 GiB in use, that is one
    // inode for every 4 blocks.
    const std::uint64_t perInode = std::max<std::uint64_t>(1, (mebibytes >= 3 && mebibytes <= 8192 ? 4096 : 8192) / mBlockSize);
    const std::uint64_t groups = std::max<std::uint64_t>(1, ceilDiv(used, blocksPerGroup()));
    mSpace.add(groups * 1024);
    const std::uint64_t inodes = used / perInode;
    const auto roundUp = [&](std::uint64_t bytes) { return ceilDiv(bytes, mBlockSize) * mBlockSize; };
    // Each group is charged for a copy of the descriptor table, a block bitmap, an inode bitmap
    // and its part of the inode table, each rounded up to whole blocks. For 262144 used blocks of
    // 4096 bytes in 8 groups, the descriptors take 256 bytes and so one block, and the block
    // bitmap 4097 bytes and so two.
    for (std::uint64_t g = 0; g < groups; ++g) {
        mSpace.add(roundUp(32 * groups));
        mSpace.add(roundUp(used / 8 / groups + 1));
        mSpace.add(roundUp(inodes / 8 / groups + 1));
        mSpace.add(roundUp(inodes * mInodeSize / groups));
    }
    try {
        claimBlocks(kRootInode, std::move(rootBlocks));
        readDirectoryTree(kRootInode);
    } catch (...) {
        // A partial map must not survive, since the check at the top would return it as complete
        // on the next call.
        mDirMap.reset();
        mClaimed.clear();
        throw;
    }
    mClaimed.clear();
    return *mDirMap;
}
