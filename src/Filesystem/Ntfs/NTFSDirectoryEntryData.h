// A view of a $FILE_NAME value held by the caller: read-only over const
// bytes, writable over bytes the caller lets it change. It owns nothing.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class NTFSDirectoryEntryData {
public:
    static constexpr std::uint32_t kMinimumLength = 68;
    static constexpr std::uint32_t kMaximumLength = 578;

    // An index entry of entryLength bytes: its key, the value, lies 16
    // bytes in.
    struct IndexEntry {
        std::uint8_t* entry;
        std::uint32_t entryLength;
    };

    // No value.
    NTFSDirectoryEntryData() = default;
    // No value, a name space of 4 or more, or a value shorter than its
    // header or its name is bad data.
    NTFSDirectoryEntryData(const std::uint8_t* value, std::uint32_t length);
    NTFSDirectoryEntryData(std::uint8_t* value, std::uint32_t length);
    // The key of an index entry, checked the same way.
    explicit NTFSDirectoryEntryData(IndexEntry entry);
    virtual ~NTFSDirectoryEntryData();
    NTFSDirectoryEntryData(const NTFSDirectoryEntryData&) = default;
    NTFSDirectoryEntryData& operator=(const NTFSDirectoryEntryData&) = default;

    bool hasValue() const noexcept { return value_ != nullptr; }
    const std::uint8_t* getValue() const noexcept { return value_; }

    std::u16string getName() const;
    std::uint64_t getParentRecordNumber() const;
    std::uint64_t getParentReference() const;
    std::uint8_t getNameSpace() const { return value_[65]; }
    std::uint64_t getCreationTime() const;
    std::uint64_t getModificationTime() const;
    std::uint64_t getMftChangeTime() const;
    std::uint64_t getLastAccessTime() const;
    // The four times in that order, 8 bytes each, little-endian.
    const std::uint8_t* getTimes() const;
    std::uint64_t getAllocatedSize() const;
    std::uint64_t getFileSize() const;
    std::uint32_t getFileAttributes() const;
    std::uint16_t getEaSize() const;

    // The view moved to other bytes, unchecked: a value of length bytes, or
    // the key of an index entry.
    void setValue(std::uint8_t* value, std::uint32_t length) noexcept;
    void setIndexEntry(IndexEntry entry) noexcept;
    // The fields written into the bytes viewed; a view over const bytes, or
    // a name longer than the bytes hold, raises XNTFSUnexpectedError.
    void setName(const std::u16string& name);
    void setNameSpace(std::uint8_t nameSpace);
    void setEaSize(std::uint16_t size);
    void setParentReference(std::uint64_t reference);

private:
    std::uint8_t* writable();

    const std::uint8_t* value_ = nullptr;
    std::uint8_t* writable_ = nullptr;
    std::uint32_t length_ = 0;
};

} // namespace Tovra::Filesystem
