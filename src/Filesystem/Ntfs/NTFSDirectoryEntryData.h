// A read-only view of a $FILE_NAME value held by the caller.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class NTFSDirectoryEntryData {
public:
    static constexpr std::uint32_t kMinimumLength = 68;
    static constexpr std::uint32_t kMaximumLength = 578;

    // No value, a name space of 4 or more, or a value shorter than its
    // header or its name is bad data.
    NTFSDirectoryEntryData(const std::uint8_t* value, std::uint32_t length);
    virtual ~NTFSDirectoryEntryData();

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

private:
    const std::uint8_t* value_;
};

} // namespace Tovra::Filesystem
