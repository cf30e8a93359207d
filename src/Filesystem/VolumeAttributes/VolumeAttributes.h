// Facts that describe a volume across renumbering of disks and partitions:
// the disk's BIOS number, its two boot-record signatures, model and serial
// number, and the sector at which the volume starts. Matched against the
// volumes of the system and written as an attribute string.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Tovra::Disk {
class PartitionNode;
}

namespace Tovra::Filesystem {

class VolumeAttributes {
public:
    static constexpr std::uint32_t kVolumeLabel = 0x01;
    static constexpr std::uint32_t kBiosId = 0x02;
    static constexpr std::uint32_t kModelNumber = 0x04;
    static constexpr std::uint32_t kSerialNumber = 0x08;
    static constexpr std::uint32_t kPartitionOffset = 0x10;
    static constexpr std::uint32_t kDiskGroup = 0x20;
    static constexpr std::uint32_t kVolumeGroup = 0x40;
    static constexpr std::uint32_t kSignature9x = 0x80;
    static constexpr std::uint32_t kSignatureNt = 0x100;

    std::uint32_t getFlags() const noexcept { return mFlags; }
    bool has(std::uint32_t bit) const noexcept { return (mFlags & bit) != 0; }
    // Both group bits: enough for an attribute string.
    bool isComplete() const noexcept { return has(kDiskGroup) && has(kVolumeGroup); }

    void setVolumeLabel(std::u16string label) { mVolumeLabel = std::move(label); mFlags |= kVolumeLabel | kVolumeGroup; }
    void setBiosId(std::int32_t id) { mBiosId = id; mFlags |= kBiosId | kDiskGroup; }
    void setSignature9x(std::int32_t value) { mSignature9x = value; mFlags |= kSignature9x | kDiskGroup; }
    void setSignatureNt(std::int32_t value) { mSignatureNt = value; mFlags |= kSignatureNt | kDiskGroup; }
    void setModelNumber(std::u16string text) { mModelNumber = std::move(text); mFlags |= kModelNumber | kDiskGroup; }
    void setSerialNumber(std::u16string text) { mSerialNumber = std::move(text); mFlags |= kSerialNumber | kDiskGroup; }
    void setPartitionOffset(std::uint64_t sector) { mPartitionOffset = sector; mFlags |= kPartitionOffset | kVolumeGroup; }

    const std::u16string& getVolumeLabel() const noexcept { return mVolumeLabel; }
    std::int32_t getBiosId() const noexcept { return mBiosId; }
    std::int32_t getSignature9x() const noexcept { return mSignature9x; }
    std::int32_t getSignatureNt() const noexcept { return mSignatureNt; }
    const std::u16string& getModelNumber() const noexcept { return mModelNumber; }
    const std::u16string& getSerialNumber() const noexcept { return mSerialNumber; }
    std::uint64_t getPartitionOffset() const noexcept { return mPartitionOffset; }

private:
    std::uint32_t mFlags = 0;
    std::u16string mVolumeLabel;
    std::int32_t mBiosId = 0;
    std::int32_t mSignature9x = 0;
    std::int32_t mSignatureNt = 0;
    std::u16string mModelNumber;
    std::u16string mSerialNumber;
    std::uint64_t mPartitionOffset = 0;
};

// Error codes of makeVolumeAttributeString.
enum VolumeAttributeError : int {
    errorOk = 0,
    errorInvalidSourceFormat = 1,
    errorBufferTooSmall = 2,
    errorDoesntExist = 3,
    errorMultipleMatches = 4,
    errorNotEnoughInfo = 5,
};

// The disk facts and start sector of a live volume; nothing without extents.
void fillVolumeAttributes(const std::shared_ptr<Disk::PartitionNode>& volume, VolumeAttributes& attributes);
// 0 with the index of the one match, 1 none, 2 several.
int matchVolumeAttributes(const VolumeAttributes& wanted, std::vector<VolumeAttributes> candidates,
                          std::size_t& index);
std::ostream& dumpVolumeAttributes(std::ostream& out, const VolumeAttributes& attributes);
// Every double quote and backslash preceded by a backslash.
std::u16string escapeAttributeText(const std::u16string& text);
// <Volume=<Disk=<...>,PartitionOffset=n>>
std::u16string formatVolumeAttributes(const VolumeAttributes& attributes);
std::u16string volumeAttributeErrorText(int code);
// The attribute string of the one volume of the disk table whose recognised
// name (mode 1) or drive letter (mode 2) is source, with its terminator;
// length is in characters, in and out. A code of VolumeAttributeError.
int makeVolumeAttributeString(const std::u16string& source, char16_t* buffer, std::size_t& length, int mode);
// "Volume attributes" and the dump of every volume of every disk of the
// disk table; nothing without disks.
void writeVolumeAttributesReport(std::ostream& out);

} // namespace Tovra::Filesystem
