/*
 * Reads an access control list into entry objects and writes it back. parse() runs validate() over
 * the whole list and then walks it again to keep the entries, so a bad entry leaves the list empty
 * and not half filled. Both walks step by the size field of each entry, while write() works out
 * length and count from the entries now held.
 */
#include "Filesystem/Ntfs/NTFSAccessControlList.h"

#include "Core/ByteOrder.h"

#include <cstring>

namespace Tovra::Filesystem {

using namespace NTFSAclLayout;

NTFSAccessControlList::NTFSAccessControlList(const std::uint8_t* source, std::size_t available)
    : source_(source), available_(available)
{
}

NTFSAccessControlList::NTFSAccessControlList() : source_(nullptr), available_(0)
{
    header_[kRevision] = kRevisionValue;
}

bool NTFSAccessControlList::validate() const
{
    if (!source_ || available_ < kHeaderLength)
        return false;
    if (source_[kRevision] != kRevisionValue || source_[kSbz1] != 0 || Core::loadLittleEndian16(source_ + kSbz2) != 0)
        return false;
    const std::size_t size = Core::loadLittleEndian16(source_ + kSize);
    if (size < kHeaderLength || size > available_)
        return false;
    const std::uint16_t count = Core::loadLittleEndian16(source_ + kCount);
    std::size_t offset = kHeaderLength;
    for (std::uint32_t i = 0; i < count; ++i) {
        // An offset equal to size passes, but the entry then has 0 bytes and its parse fails.
        if (offset > size)
            return false;
        NTFSAccessControlEntry entry(source_ + offset, size - offset);
        if (!entry.parse())
            return false;
        // parse() refused sizes below 8, so the walk moves on. Two entries of 20 bytes lie at 8
        // and 28 and end at 48.
        offset += Core::loadLittleEndian16(source_ + offset + NTFSAceLayout::kSize);
    }
    return true;
}

bool NTFSAccessControlList::parse()
{
    if (validate()) {
        std::memcpy(header_, source_, kHeaderLength);
        const std::size_t size = Core::loadLittleEndian16(source_ + kSize);
        const std::uint16_t count = Core::loadLittleEndian16(source_ + kCount);
        std::size_t offset = kHeaderLength;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto entry = std::make_shared<NTFSAccessControlEntry>(source_ + offset, size - offset);
            if (!entry->parse())
                break;
            // Entries are appended, so the list must be empty before: older ones would make the
            // count test below fail.
            entries_.push_back(entry);
            offset += Core::loadLittleEndian16(source_ + offset + NTFSAceLayout::kSize);
        }
        if (entries_.size() == count)
            return true;
    }
    clear();
    return false;
}

void NTFSAccessControlList::clear()
{
    std::memset(header_, 0, sizeof header_);
    entries_.clear();
}

std::shared_ptr<NTFSAccessControlEntry> NTFSAccessControlList::getEntry(std::size_t index) const
{
    return index < entries_.size() ? entries_[index] : nullptr;
}

std::uint16_t NTFSAccessControlList::getLength() const
{
    std::size_t length = kHeaderLength;
    for (const auto& entry : entries_)
        length += entry->getLength();
    return static_cast<std::uint16_t>(length);
}

std::uint16_t NTFSAccessControlList::write(std::uint8_t* buffer, std::size_t size) const
{
    const std::uint16_t length = getLength();
    if (size < length)
        return 0;
    std::size_t offset = kHeaderLength;
    for (const auto& entry : entries_) {
        const std::uint16_t written = entry->write(buffer + offset, size - offset);
        if (written == 0)
            return 0;
        offset += written;
    }
    // The header goes in last. After a failed entry the first 8 bytes of the buffer are untouched,
    // though earlier entries may already be there.
    std::uint8_t header[kHeaderLength];
    std::memcpy(header, header_, kHeaderLength);
    Core::storeLittleEndian16(header + kSize, length);
    Core::storeLittleEndian16(header + kCount, static_cast<std::uint16_t>(entries_.size()));
    std::memcpy(buffer, header, kHeaderLength);
    return length;
}

} // namespace Tovra::Filesystem
