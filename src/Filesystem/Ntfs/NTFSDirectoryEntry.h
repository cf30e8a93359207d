// One key of a directory's $I30 index: a $FILE_NAME value behind an index
// entry header. Live keys are entries of an index block (which moves them);
// standalone keys are built here in storage of their own.
#pragma once

#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class NTFSIndexEntry;

namespace NTFSFileNameLayout {
constexpr std::size_t kParentReference = 0x00;
constexpr std::size_t kCreationTime = 0x08;
constexpr std::size_t kModificationTime = 0x10;
constexpr std::size_t kMftChangeTime = 0x18;
constexpr std::size_t kLastAccessTime = 0x20;
constexpr std::size_t kAllocatedSize = 0x28;
constexpr std::size_t kDataSize = 0x30;
constexpr std::size_t kFileAttributes = 0x38;
constexpr std::size_t kEaSize = 0x3C;
constexpr std::size_t kNameLength = 0x40;
constexpr std::size_t kNameSpace = 0x41;
constexpr std::size_t kName = 0x42;
constexpr std::uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;
constexpr std::uint32_t kDirectoryFlag = 0x10000000;
} // namespace NTFSFileNameLayout

class NTFSDirectoryEntry {
public:
    // A standalone key holding a copy of the value.
    explicit NTFSDirectoryEntry(const std::uint8_t* value);
    // A standalone key for a name of at most 255 units, every other field 0.
    explicit NTFSDirectoryEntry(const std::u16string& name);
    // A live key; a missing key or a name space of 4 or more is bad data.
    explicit NTFSDirectoryEntry(std::shared_ptr<NTFSIndexEntry> entry);
    ~NTFSDirectoryEntry();

    static std::uint16_t keyLengthFor(std::size_t nameLength)
    {
        return static_cast<std::uint16_t>(66 + 2 * nameLength);
    }
    static std::uint16_t entryLengthFor(std::size_t nameLength)
    {
        return static_cast<std::uint16_t>((keyLengthFor(nameLength) + 23) & ~7u);
    }

    // The header and key, as a cursor takes them to find or insert.
    std::uint8_t* getIndexEntry();
    const std::shared_ptr<NTFSIndexEntry>& getLiveEntry() const { return entry_; }

    std::uint64_t getFileReference();
    std::uint64_t getRecordNumber() { return getFileReference() & NTFSFileNameLayout::kRecordNumberMask; }
    std::uint16_t getEntryLength();
    std::uint16_t getKeyLength();
    std::uint16_t getEntryFlags();
    // The view over the key, 16 bytes behind the entry wherever it lies now.
    NTFSDirectoryEntryData& getData();
    const std::uint8_t* getFileNameValue();
    std::uint64_t getParentReference() { return load64(NTFSFileNameLayout::kParentReference); }
    std::uint64_t getParentRecordNumber() { return getParentReference() & NTFSFileNameLayout::kRecordNumberMask; }
    std::u16string getName();
    std::uint8_t getNameSpace();
    std::uint64_t getCreationTime() { return load64(NTFSFileNameLayout::kCreationTime); }
    std::uint64_t getModificationTime() { return load64(NTFSFileNameLayout::kModificationTime); }
    std::uint64_t getMftChangeTime() { return load64(NTFSFileNameLayout::kMftChangeTime); }
    std::uint64_t getLastAccessTime() { return load64(NTFSFileNameLayout::kLastAccessTime); }
    // The four times in that order, 8 bytes each, little-endian.
    const std::uint8_t* getTimes() { return getFileNameValue() + NTFSFileNameLayout::kCreationTime; }
    std::uint64_t getAllocatedSize() { return load64(NTFSFileNameLayout::kAllocatedSize); }
    std::uint64_t getFileSize() { return load64(NTFSFileNameLayout::kDataSize); }
    std::uint32_t getFileAttributes();
    std::uint16_t getEaSize();
    bool isDirectory() { return (getFileAttributes() & NTFSFileNameLayout::kDirectoryFlag) != 0; }
    bool isFile() { return !isDirectory(); }
    bool hasWin32Name() { return (getNameSpace() & 1) != 0; }
    bool hasDosName() { return (getNameSpace() & 2) != 0; }
    bool isWin32AndDos() { return getNameSpace() == 3; }
    bool isPosix() { return getNameSpace() == 0; }
    bool isValid();

    // A live key's block is marked dirty after each change.
    void setFileReference(std::uint64_t reference);
    void setEntryFlags(std::uint16_t flags);
    void setParentReference(std::uint64_t reference);
    void setCreationTime(std::uint64_t time) { store64(NTFSFileNameLayout::kCreationTime, time); }
    void setModificationTime(std::uint64_t time) { store64(NTFSFileNameLayout::kModificationTime, time); }
    void setMftChangeTime(std::uint64_t time) { store64(NTFSFileNameLayout::kMftChangeTime, time); }
    void setLastAccessTime(std::uint64_t time) { store64(NTFSFileNameLayout::kLastAccessTime, time); }
    // The times given; a null one stays.
    void setTimes(const std::uint64_t* creation, const std::uint64_t* modification, const std::uint64_t* mftChange,
                  const std::uint64_t* access);
    void setAllocatedSize(std::uint64_t size) { store64(NTFSFileNameLayout::kAllocatedSize, size); }
    void setFileSize(std::uint64_t size) { store64(NTFSFileNameLayout::kDataSize, size); }
    void setNameSpace(std::uint8_t nameSpace);
    void setEaSize(std::uint16_t size);
    // Marks the block dirty only when asked.
    void setFileAttributes(std::uint32_t attributes, bool markDirty);

private:
    void refresh();
    // The view over the key at raw_.
    void point();
    void changed();
    std::uint64_t load64(std::size_t field);
    void store64(std::size_t field, std::uint64_t value);

    std::shared_ptr<NTFSIndexEntry> entry_;
    std::uint8_t* raw_ = nullptr;
    NTFSDirectoryEntryData data_;
    std::shared_ptr<std::vector<std::uint8_t>> storage_;
};

} // namespace Tovra::Filesystem
