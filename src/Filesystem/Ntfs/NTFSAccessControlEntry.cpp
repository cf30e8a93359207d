/*
 * Reads, builds and writes one access control entry in its little-endian form. An entry made from
 * bytes holds only a borrowed pointer until parse() fills header, mask and SID, so the bytes must
 * stay readable until then. The written size comes from the SID now held, not from the size field
 * read earlier.
 */
#include "Filesystem/Ntfs/NTFSAccessControlEntry.h"

#include "Core/ByteOrder.h"

#include <cstring>

namespace Tovra::Filesystem {

using namespace NTFSAceLayout;

NTFSAccessControlEntry::NTFSAccessControlEntry(const std::uint8_t* source, std::size_t available)
    : source_(source), available_(available)
{
}

NTFSAccessControlEntry::NTFSAccessControlEntry(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                                               const NTFSSid& sid)
    : source_(nullptr), available_(0), accessMask_(mask)
{
    header_[kType] = type;
    header_[kFlags] = flags;
    sid_->copyFrom(sid);
    Core::storeLittleEndian16(header_ + kSize, getLength());
}

bool NTFSAccessControlEntry::parse()
{
    sid_ = std::make_shared<NTFSSid>();
    if (!source_ || available_ < kSid)
        return false;
    const std::uint16_t size = Core::loadLittleEndian16(source_ + kSize);
    if (size > available_ || size < kSid)
        return false;
    // The SID may use what the entry's own size leaves after offset 8: a size of 20 gives it 12
    // bytes.
    auto sid = std::make_shared<NTFSSid>(source_ + kSid, size - kSid);
    if (!sid->isValid())
        return false;
    sid_ = sid;
    std::memcpy(header_, source_, kHeaderLength);
    accessMask_ = Core::loadLittleEndian32(source_ + kMask);
    return true;
}

std::uint16_t NTFSAccessControlEntry::getLength() const
{
    return static_cast<std::uint16_t>(kSid + sid_->getLength());
}

std::uint16_t NTFSAccessControlEntry::write(std::uint8_t* buffer, std::size_t size) const
{
    const std::uint16_t length = getLength();
    // Tested before the first store, so a refused write leaves the buffer untouched.
    if (!sid_->isValid() || size < length)
        return 0;
    buffer[kType] = header_[kType];
    buffer[kFlags] = header_[kFlags];
    Core::storeLittleEndian16(buffer + kSize, length);
    Core::storeLittleEndian32(buffer + kMask, accessMask_);
    sid_->write(buffer + kSid, size - kSid);
    return length;
}

} // namespace Tovra::Filesystem
