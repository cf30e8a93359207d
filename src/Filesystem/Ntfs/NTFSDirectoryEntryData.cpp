#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSource = "src/Filesystem/NTFSDirectoryEntryData";
// The line the view's refusal names.
constexpr int kLineBadValue = 63;
} // namespace

NTFSDirectoryEntryData::NTFSDirectoryEntryData(const std::uint8_t* value, std::uint32_t length) : value_(value)
{
    if (value_ == nullptr || length < 66 || (value_[65] & 0xFC) != 0 || 66u + 2u * value_[64] > length)
        throwNTFSBadDataError(kSource, kLineBadValue);
}

NTFSDirectoryEntryData::~NTFSDirectoryEntryData() = default;

std::u16string NTFSDirectoryEntryData::getName() const
{
    std::u16string name(value_[64], u'\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char16_t>(Core::loadLittleEndian16(value_ + 66 + 2 * i));
    return name;
}

std::uint64_t NTFSDirectoryEntryData::getParentReference() const
{
    return Core::loadLittleEndian64(value_);
}

std::uint64_t NTFSDirectoryEntryData::getCreationTime() const
{
    return Core::loadLittleEndian64(value_ + NTFSFileNameLayout::kCreationTime);
}

std::uint64_t NTFSDirectoryEntryData::getModificationTime() const
{
    return Core::loadLittleEndian64(value_ + NTFSFileNameLayout::kModificationTime);
}

std::uint64_t NTFSDirectoryEntryData::getMftChangeTime() const
{
    return Core::loadLittleEndian64(value_ + NTFSFileNameLayout::kMftChangeTime);
}

std::uint64_t NTFSDirectoryEntryData::getLastAccessTime() const
{
    return Core::loadLittleEndian64(value_ + NTFSFileNameLayout::kLastAccessTime);
}

const std::uint8_t* NTFSDirectoryEntryData::getTimes() const
{
    return value_ + NTFSFileNameLayout::kCreationTime;
}

std::uint64_t NTFSDirectoryEntryData::getAllocatedSize() const
{
    return Core::loadLittleEndian64(value_ + NTFSFileNameLayout::kAllocatedSize);
}

std::uint64_t NTFSDirectoryEntryData::getFileSize() const
{
    return Core::loadLittleEndian64(value_ + NTFSFileNameLayout::kDataSize);
}

std::uint32_t NTFSDirectoryEntryData::getFileAttributes() const
{
    return Core::loadLittleEndian32(value_ + NTFSFileNameLayout::kFileAttributes);
}

std::uint16_t NTFSDirectoryEntryData::getEaSize() const
{
    return Core::loadLittleEndian16(value_ + NTFSFileNameLayout::kEaSize);
}

std::uint64_t NTFSDirectoryEntryData::getParentRecordNumber() const
{
    return getParentReference() & 0xFFFFFFFFFFFFull;
}

} // namespace Tovra::Filesystem
