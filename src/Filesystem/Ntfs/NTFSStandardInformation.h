// A copy of a file's $STANDARD_INFORMATION value: 48 bytes, or 72 with
// the owner and security ids of NTFS 3.x.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttribute;

class NTFSStandardInformation {
public:
    static constexpr std::uint32_t kShortLength = 48;
    static constexpr std::uint32_t kLongLength = 72;

    NTFSStandardInformation(bool shortForm, bool setTimesToNow);
    // A copy of a stored value; fewer than 48 bytes are bad data.
    NTFSStandardInformation(const std::uint8_t* value, std::uint32_t length);
    // The value of a file's attribute, written back there; a short read is bad data.
    explicit NTFSStandardInformation(std::shared_ptr<NTFSAttribute> attribute);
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
    // The times given; a null one stays.
    void setTimes(const std::uint64_t* creation, const std::uint64_t* modification, const std::uint64_t* mftChange,
                  const std::uint64_t* access);
    void setFileAttributes(std::uint32_t flags);
    void setSecurityId(std::uint32_t id);

    const std::uint8_t* getValue() const { return value_->data(); }
    std::uint32_t getValueLength() const { return valueLength_; }
    bool isDirty() const { return dirty_; }
    void clearDirty() { dirty_ = false; }

    // Writes the value into the attribute; false when fewer bytes were
    // written (a copy without an attribute writes nothing).
    void attach(std::shared_ptr<NTFSAttribute> attribute) { attribute_ = std::move(attribute); }
    bool write();
    // Writes a change back and lets the attribute go, as its file does.
    void detach();

private:
    void store64(std::size_t offset, std::uint64_t value);

    std::shared_ptr<std::vector<std::uint8_t>> value_;
    std::shared_ptr<NTFSAttribute> attribute_;
    std::uint32_t valueLength_;
    bool dirty_ = false;
};

} // namespace Tovra::Filesystem
