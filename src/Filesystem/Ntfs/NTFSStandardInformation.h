// A copy of a file's $STANDARD_INFORMATION value: 48 bytes, or 72 with
// the owner and security ids of NTFS 3.x.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class NTFSStandardInformation {
public:
    static constexpr std::uint32_t kShortLength = 48;
    static constexpr std::uint32_t kLongLength = 72;

    NTFSStandardInformation(bool shortForm, bool setTimesToNow);
    // A copy of a stored value; fewer than 48 bytes are bad data.
    NTFSStandardInformation(const std::uint8_t* value, std::uint32_t length);
    virtual ~NTFSStandardInformation();

    std::uint64_t getCreationTime() const;
    std::uint64_t getModificationTime() const;
    std::uint64_t getMftChangeTime() const;
    std::uint64_t getAccessTime() const;
    std::uint32_t getFileAttributes() const;
    std::uint32_t getSecurityId() const;
    void setCreationTime(std::uint64_t time);
    void setModificationTime(std::uint64_t time);
    void setMftChangeTime(std::uint64_t time);
    void setAccessTime(std::uint64_t time);
    void setFileAttributes(std::uint32_t flags);
    void setSecurityId(std::uint32_t id);

    const std::uint8_t* getValue() const { return value_->data(); }
    std::uint32_t getValueLength() const { return valueLength_; }
    bool isDirty() const { return dirty_; }
    void clearDirty() { dirty_ = false; }

private:
    void store64(std::size_t offset, std::uint64_t value);

    std::shared_ptr<std::vector<std::uint8_t>> value_;
    std::uint32_t valueLength_;
    bool dirty_ = false;
};

} // namespace Tovra::Filesystem
