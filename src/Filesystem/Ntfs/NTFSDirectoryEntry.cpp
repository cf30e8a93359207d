#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSource = "src/Filesystem/NTFSDirectoryEntry";
constexpr std::size_t kKey = NTFSIndexEntryLayout::kKey;
} // namespace

NTFSDirectoryEntry::NTFSDirectoryEntry(const std::uint8_t* value)
{
    if (value == nullptr)
        throwNTFSBadDataError(kSource, __LINE__);
    const std::size_t length = value[NTFSFileNameLayout::kNameLength];
    storage_ = std::make_shared<std::vector<std::uint8_t>>(entryLengthFor(length), 0);
    raw_ = storage_->data();
    Core::storeLittleEndian16(raw_ + NTFSIndexEntryLayout::kEntryLength, entryLengthFor(length));
    Core::storeLittleEndian16(raw_ + NTFSIndexEntryLayout::kKeyLength, keyLengthFor(length));
    std::memcpy(raw_ + kKey, value, keyLengthFor(length));
    point();
}

NTFSDirectoryEntry::NTFSDirectoryEntry(const std::u16string& name)
{
    const std::size_t length = name.size() & 0xFF;
    storage_ = std::make_shared<std::vector<std::uint8_t>>(entryLengthFor(length), 0);
    raw_ = storage_->data();
    Core::storeLittleEndian16(raw_ + NTFSIndexEntryLayout::kEntryLength, entryLengthFor(length));
    Core::storeLittleEndian16(raw_ + NTFSIndexEntryLayout::kKeyLength, keyLengthFor(length));
    point();
    data_.setName(name.substr(0, length));
}

NTFSDirectoryEntry::NTFSDirectoryEntry(std::shared_ptr<NTFSIndexEntry> entry) : entry_(std::move(entry))
{
    if (!entry_ || entry_->getEntry() == nullptr || entry_->getKeyLength() < NTFSFileNameLayout::kName)
        throwNTFSBadDataError(kSource, __LINE__);
    raw_ = entry_->getEntry();
    // A name space of 4 or more, or a key shorter than its name, is refused.
    data_ = NTFSDirectoryEntryData(
        NTFSDirectoryEntryData::IndexEntry{raw_, static_cast<std::uint32_t>(kKey + entry_->getKeyLength())});
}

NTFSDirectoryEntry::~NTFSDirectoryEntry() = default;

void NTFSDirectoryEntry::refresh()
{
    if (entry_ && entry_->getEntry() != raw_) {
        raw_ = entry_->getEntry();
        point();
    }
}

void NTFSDirectoryEntry::point()
{
    const std::uint32_t keyLength =
        raw_ != nullptr ? Core::loadLittleEndian16(raw_ + NTFSIndexEntryLayout::kKeyLength) : 0u;
    data_.setIndexEntry(NTFSDirectoryEntryData::IndexEntry{raw_, static_cast<std::uint32_t>(kKey) + keyLength});
}

NTFSDirectoryEntryData& NTFSDirectoryEntry::getData()
{
    refresh();
    return data_;
}

void NTFSDirectoryEntry::changed()
{
    if (entry_)
        entry_->markParentBlockDirty();
}

std::uint64_t NTFSDirectoryEntry::load64(std::size_t field)
{
    refresh();
    return Core::loadLittleEndian64(raw_ + kKey + field);
}

void NTFSDirectoryEntry::store64(std::size_t field, std::uint64_t value)
{
    refresh();
    Core::storeLittleEndian64(raw_ + kKey + field, value);
    changed();
}

std::uint8_t* NTFSDirectoryEntry::getIndexEntry()
{
    refresh();
    return raw_;
}

std::uint64_t NTFSDirectoryEntry::getFileReference()
{
    refresh();
    return Core::loadLittleEndian64(raw_ + NTFSIndexEntryLayout::kFileReference);
}

std::uint16_t NTFSDirectoryEntry::getEntryLength()
{
    refresh();
    return Core::loadLittleEndian16(raw_ + NTFSIndexEntryLayout::kEntryLength);
}

std::uint16_t NTFSDirectoryEntry::getKeyLength()
{
    refresh();
    return Core::loadLittleEndian16(raw_ + NTFSIndexEntryLayout::kKeyLength);
}

std::uint16_t NTFSDirectoryEntry::getEntryFlags()
{
    refresh();
    return Core::loadLittleEndian16(raw_ + NTFSIndexEntryLayout::kFlags);
}

const std::uint8_t* NTFSDirectoryEntry::getFileNameValue()
{
    refresh();
    return raw_ + kKey;
}

std::u16string NTFSDirectoryEntry::getName()
{
    refresh();
    std::u16string name(raw_[kKey + NTFSFileNameLayout::kNameLength], u'\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char16_t>(Core::loadLittleEndian16(raw_ + kKey + NTFSFileNameLayout::kName + 2 * i));
    return name;
}

std::uint8_t NTFSDirectoryEntry::getNameSpace()
{
    refresh();
    return raw_[kKey + NTFSFileNameLayout::kNameSpace];
}

std::uint32_t NTFSDirectoryEntry::getFileAttributes()
{
    refresh();
    return Core::loadLittleEndian32(raw_ + kKey + NTFSFileNameLayout::kFileAttributes);
}

std::uint16_t NTFSDirectoryEntry::getEaSize()
{
    refresh();
    return Core::loadLittleEndian16(raw_ + kKey + NTFSFileNameLayout::kEaSize);
}

bool NTFSDirectoryEntry::isValid()
{
    refresh();
    return raw_ != nullptr && raw_[kKey + NTFSFileNameLayout::kNameSpace] < 4;
}

void NTFSDirectoryEntry::setFileReference(std::uint64_t reference)
{
    refresh();
    Core::storeLittleEndian64(raw_ + NTFSIndexEntryLayout::kFileReference, reference);
    changed();
}

void NTFSDirectoryEntry::setTimes(const std::uint64_t* creation, const std::uint64_t* modification,
                                  const std::uint64_t* mftChange, const std::uint64_t* access)
{
    const std::uint64_t* times[] = {creation, modification, mftChange, access};
    for (std::size_t i = 0; i < 4; ++i)
        if (times[i] != nullptr)
            store64(NTFSFileNameLayout::kCreationTime + 8 * i, *times[i]);
}

void NTFSDirectoryEntry::setEntryFlags(std::uint16_t flags)
{
    refresh();
    Core::storeLittleEndian16(raw_ + NTFSIndexEntryLayout::kFlags, flags);
    changed();
}

void NTFSDirectoryEntry::setParentReference(std::uint64_t reference)
{
    refresh();
    data_.setParentReference(reference);
    changed();
}

void NTFSDirectoryEntry::setNameSpace(std::uint8_t nameSpace)
{
    refresh();
    data_.setNameSpace(nameSpace);
    changed();
}

void NTFSDirectoryEntry::setEaSize(std::uint16_t size)
{
    refresh();
    data_.setEaSize(size);
    changed();
}

void NTFSDirectoryEntry::setFileAttributes(std::uint32_t attributes, bool markDirty)
{
    refresh();
    Core::storeLittleEndian32(raw_ + kKey + NTFSFileNameLayout::kFileAttributes, attributes);
    if (markDirty)
        changed();
}

} // namespace Tovra::Filesystem
