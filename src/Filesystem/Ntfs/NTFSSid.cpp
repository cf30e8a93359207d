#include "Filesystem/Ntfs/NTFSSid.h"

#include "Core/ByteOrder.h"

#include <cstring>

namespace Tovra::Filesystem {

using namespace NTFSSidLayout;

std::size_t NTFSSid::validLength(const std::uint8_t* bytes, std::size_t available)
{
    if (!bytes || available < kSubAuthorities || bytes[kRevision] != 1)
        return 0;
    const std::uint8_t count = bytes[kSubAuthorityCount];
    if (count > kMaximumSubAuthorities)
        return 0;
    for (std::size_t i = kIdentifierAuthority; i < kIdentifierAuthority + 5; ++i)
        if (bytes[i] != 0)
            return 0;
    if (bytes[kIdentifierAuthority + 5] > kMaximumAuthority)
        return 0;
    const std::size_t length = kSubAuthorities + 4u * count;
    return length <= available ? length : 0;
}

NTFSSid::NTFSSid(const std::uint8_t* bytes, std::size_t available)
{
    const std::size_t length = validLength(bytes, available);
    if (length == 0)
        return;
    own_.assign(bytes, bytes + length);
    bytes_ = own_.data();
}

NTFSSid::NTFSSid(std::uint8_t* bytes, std::size_t available, bool copy) : copy_(copy)
{
    const std::size_t length = validLength(bytes, available);
    if (length == 0)
        return;
    if (copy) {
        own_.assign(bytes, bytes + length);
        bytes_ = own_.data();
    } else {
        bytes_ = bytes;
    }
}

std::uint32_t NTFSSid::getLength() const
{
    return bytes_ ? kSubAuthorities + 4u * bytes_[kSubAuthorityCount] : 0;
}

std::uint8_t NTFSSid::getRevision() const
{
    return bytes_ ? bytes_[kRevision] : 0;
}

std::uint8_t NTFSSid::getIdentifierAuthority() const
{
    return bytes_ ? bytes_[kIdentifierAuthority + 5] : 255;
}

bool NTFSSid::setIdentifierAuthority(std::uint8_t value)
{
    if (!bytes_)
        return false;
    bytes_[kIdentifierAuthority + 5] = value;
    return true;
}

std::uint8_t NTFSSid::getSubAuthorityCount() const
{
    return bytes_ ? bytes_[kSubAuthorityCount] : 0;
}

bool NTFSSid::isValidSubAuthorityIndex(std::uint32_t index) const
{
    return bytes_ && index < bytes_[kSubAuthorityCount];
}

std::uint32_t NTFSSid::getSubAuthority(std::uint32_t index) const
{
    if (!isValidSubAuthorityIndex(index))
        return 0xFFFFFFFF;
    return Core::loadLittleEndian32(bytes_ + kSubAuthorities + 4 * index);
}

void NTFSSid::setSubAuthority(std::uint32_t index, std::uint32_t value)
{
    if (isValidSubAuthorityIndex(index))
        Core::storeLittleEndian32(bytes_ + kSubAuthorities + 4 * index, value);
}

std::uint32_t NTFSSid::write(std::uint8_t* buffer, std::size_t size) const
{
    const std::uint32_t length = getLength();
    if (length == 0 || size < length)
        return 0;
    std::memcpy(buffer, bytes_, length);
    return length;
}

bool NTFSSid::copyFrom(const NTFSSid& other)
{
    if (!other.isValid())
        return false;
    if (getLength() < other.getLength()) {
        if (!copy_)
            return false;
        own_.assign(other.getLength(), 0);
        bytes_ = own_.data();
    }
    bytes_[kRevision] = other.bytes_[kRevision];
    std::memset(bytes_ + kIdentifierAuthority, 0, 5);
    bytes_[kIdentifierAuthority + 5] = other.getIdentifierAuthority();
    bytes_[kSubAuthorityCount] = other.getSubAuthorityCount();
    std::memcpy(bytes_ + kSubAuthorities, other.bytes_ + kSubAuthorities, 4u * other.getSubAuthorityCount());
    return other.getSubAuthorityCount() != 0;
}

bool NTFSSid::equals(const NTFSSid& other) const
{
    return toString() == other.toString();
}

std::string NTFSSid::toString() const
{
    if (!bytes_)
        return {};
    std::string text = "S-" + std::to_string(getRevision()) + "-" + std::to_string(getIdentifierAuthority());
    for (std::uint32_t i = 0; i < getSubAuthorityCount(); ++i)
        text += "-" + std::to_string(getSubAuthority(i));
    return text;
}

namespace {

// A decimal number of digits only, not above the limit.
bool parseDecimal(const std::string& text, std::uint64_t limit, std::uint64_t& value)
{
    if (text.empty() || text.size() > 20)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit)
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<NTFSSid> NTFSSid::fromString(const std::string& text)
{
    if (text.size() < 5 || (text.compare(0, 4, "S-1-") != 0 && text.compare(0, 4, "s-1-") != 0))
        return nullptr;
    const std::size_t authorityEnd = text.find('-', 4);
    std::uint64_t authority = 0;
    if (!parseDecimal(text.substr(4, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 4), 255,
                      authority))
        return nullptr;
    std::vector<std::uint32_t> subAuthorities;
    for (std::size_t dash = text.find('-', 5); dash != std::string::npos; dash = text.find('-', dash + 1)) {
        const std::size_t next = text.find('-', dash + 1);
        std::uint64_t value = 0;
        if (parseDecimal(text.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1),
                         0xFFFFFFFF, value))
            subAuthorities.push_back(static_cast<std::uint32_t>(value));
    }
    auto sid = std::make_shared<NTFSSid>();
    if (subAuthorities.size() > kMaximumSubAuthorities || authority > kMaximumAuthority)
        return sid;
    std::vector<std::uint8_t> bytes(kSubAuthorities + 4 * subAuthorities.size(), 0);
    bytes[kRevision] = 1;
    bytes[kSubAuthorityCount] = static_cast<std::uint8_t>(subAuthorities.size());
    bytes[kIdentifierAuthority + 5] = static_cast<std::uint8_t>(authority);
    for (std::size_t i = 0; i < subAuthorities.size(); ++i)
        Core::storeLittleEndian32(bytes.data() + kSubAuthorities + 4 * i, subAuthorities[i]);
    return std::make_shared<NTFSSid>(static_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::shared_ptr<NTFSSid> NTFSSid::fromString(const std::u16string& text)
{
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F)
            return nullptr;
        narrow += static_cast<char>(c);
    }
    return fromString(narrow);
}

bool NTFSSid::isSameDomain(const NTFSSid& other) const
{
    if (getSubAuthorityCount() < 4 || other.getSubAuthorityCount() < 4)
        return false;
    if (getSubAuthority(0) != 21 || other.getSubAuthority(0) != 21)
        return false;
    for (std::uint32_t i = 1; i < 4; ++i)
        if (getSubAuthority(i) != other.getSubAuthority(i))
            return false;
    return true;
}

bool NTFSSid::copyDomainFrom(const NTFSSid& other)
{
    if (getSubAuthorityCount() < 4 || other.getSubAuthorityCount() < 4)
        return false;
    for (std::uint32_t i = 0; i < 4; ++i)
        setSubAuthority(i, other.getSubAuthority(i));
    return true;
}

bool NTFSSid::replaceDomainIf(const NTFSSid& oldDomain, const NTFSSid& newDomain)
{
    return isSameDomain(oldDomain) && copyDomainFrom(newDomain);
}

bool NTFSSid::replaceIfEqual(const NTFSSid& oldSid, const NTFSSid& newSid)
{
    if (!oldSid.isValid() || !newSid.isValid() || !isValid())
        return false;
    if (getSubAuthorityCount() != oldSid.getSubAuthorityCount() ||
        getIdentifierAuthority() != oldSid.getIdentifierAuthority())
        return false;
    for (std::uint32_t i = 0; i < getSubAuthorityCount(); ++i)
        if (getSubAuthority(i) != oldSid.getSubAuthority(i))
            return false;
    // Callers pass SIDs of one length; a shorter new one cannot fill this one.
    if (newSid.getSubAuthorityCount() < oldSid.getSubAuthorityCount())
        return false;
    setIdentifierAuthority(newSid.getIdentifierAuthority());
    for (std::uint32_t i = 0; i < oldSid.getSubAuthorityCount(); ++i)
        setSubAuthority(i, newSid.getSubAuthority(i));
    return true;
}

} // namespace Tovra::Filesystem
