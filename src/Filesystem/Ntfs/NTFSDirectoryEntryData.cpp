#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"

#include "Core/ByteOrder.h"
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

std::uint64_t NTFSDirectoryEntryData::getParentRecordNumber() const
{
    return getParentReference() & 0xFFFFFFFFFFFFull;
}

} // namespace Tovra::Filesystem
