#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSource = "src/Filesystem/NTFSDirectoryEntryData";
// The line the view's refusal names.
constexpr int kLineBadValue = 63;
constexpr std::uint32_t kKey = NTFSIndexEntryLayout::kKey;
} // namespace

NTFSDirectoryEntryData::NTFSDirectoryEntryData(const std::uint8_t* value, std::uint32_t length)
    : value_(value), length_(length)
{
    if (value_ == nullptr || length < 66 || (value_[65] & 0xFC) != 0 || 66u + 2u * value_[64] > length)
        throwNTFSBadDataError(kSource, kLineBadValue);
}

NTFSDirectoryEntryData::NTFSDirectoryEntryData(std::uint8_t* value, std::uint32_t length)
    : NTFSDirectoryEntryData(static_cast<const std::uint8_t*>(value), length)
{
    writable_ = value;
}

NTFSDirectoryEntryData::NTFSDirectoryEntryData(IndexEntry entry)
    : NTFSDirectoryEntryData(entry.entry == nullptr || entry.entryLength < kKey ? nullptr : entry.entry + kKey,
                             entry.entry == nullptr || entry.entryLength < kKey ? 0 : entry.entryLength - kKey)
{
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

void NTFSDirectoryEntryData::setValue(std::uint8_t* value, std::uint32_t length) noexcept
{
    value_ = value;
    writable_ = value;
    length_ = value != nullptr ? length : 0;
}

void NTFSDirectoryEntryData::setIndexEntry(IndexEntry entry) noexcept
{
    if (entry.entry == nullptr || entry.entryLength < kKey)
        setValue(nullptr, 0);
    else
        setValue(entry.entry + kKey, entry.entryLength - kKey);
}

std::uint8_t* NTFSDirectoryEntryData::writable()
{
    if (writable_ == nullptr || length_ < NTFSFileNameLayout::kName)
        throwNTFSUnexpectedError(kSource, __LINE__);
    return writable_;
}

void NTFSDirectoryEntryData::setName(const std::u16string& name)
{
    std::uint8_t* value = writable();
    if (name.size() > 255 || NTFSFileNameLayout::kName + 2 * name.size() > length_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    value[NTFSFileNameLayout::kNameLength] = static_cast<std::uint8_t>(name.size());
    for (std::size_t i = 0; i < name.size(); ++i)
        Core::storeLittleEndian16(value + NTFSFileNameLayout::kName + 2 * i, name[i]);
}

void NTFSDirectoryEntryData::setNameSpace(std::uint8_t nameSpace)
{
    writable()[NTFSFileNameLayout::kNameSpace] = nameSpace;
}

void NTFSDirectoryEntryData::setEaSize(std::uint16_t size)
{
    Core::storeLittleEndian16(writable() + NTFSFileNameLayout::kEaSize, size);
}

void NTFSDirectoryEntryData::setParentReference(std::uint64_t reference)
{
    Core::storeLittleEndian64(writable() + NTFSFileNameLayout::kParentReference, reference);
}

} // namespace Tovra::Filesystem
