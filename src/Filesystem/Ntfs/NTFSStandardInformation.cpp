#include "Filesystem/Ntfs/NTFSStandardInformation.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Utilities/Properties/DateTime.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSource = "src/Filesystem/NTFSStandardInformation";
}

NTFSStandardInformation::NTFSStandardInformation(bool shortForm, bool setTimesToNow)
    : value_(std::make_shared<std::vector<std::uint8_t>>(kLongLength)),
      valueLength_(shortForm ? kShortLength : kLongLength)
{
    if (setTimesToNow) {
        const std::uint64_t now = Utilities::DateTimeWin32::getCurrentTimeUtc().getValue();
        for (std::size_t offset : {0, 8, 16, 24})
            store64(offset, now);
        dirty_ = true;
    }
}

NTFSStandardInformation::NTFSStandardInformation(const std::uint8_t* value, std::uint32_t length)
    : value_(std::make_shared<std::vector<std::uint8_t>>(kLongLength)), valueLength_(length)
{
    if (value == nullptr || length < kShortLength)
        throwNTFSBadDataError(kSource, __LINE__);
    std::memcpy(value_->data(), value, std::min(length, kLongLength));
    valueLength_ = std::min(length, kLongLength);
}

NTFSStandardInformation::NTFSStandardInformation(std::shared_ptr<NTFSAttribute> attribute)
    : value_(std::make_shared<std::vector<std::uint8_t>>(kLongLength)), attribute_(std::move(attribute))
{
    const std::uint64_t length = attribute_->getLength();
    // A longer value keeps its tail: only the first 72 bytes are held.
    valueLength_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, kLongLength));
    if (length < kShortLength || attribute_->readAt(0, value_->data(), valueLength_, true) != valueLength_)
        throwNTFSBadDataError(kSource, 68);
}

NTFSStandardInformation::~NTFSStandardInformation() = default;

bool NTFSStandardInformation::write()
{
    if (!dirty_ || !attribute_)
        return true;
    if (attribute_->writeAt(0, value_->data(), valueLength_, true) != valueLength_)
        return false;
    dirty_ = false;
    return true;
}

void NTFSStandardInformation::detach()
{
    if (!write())
        throwNTFSUnexpectedError(kSource, __LINE__);
    attribute_.reset();
}

void NTFSStandardInformation::store64(std::size_t offset, std::uint64_t value)
{
    Core::storeLittleEndian64(value_->data() + offset, value);
    dirty_ = true;
}

std::uint64_t NTFSStandardInformation::getCreationTime() const
{
    return Core::loadLittleEndian64(value_->data());
}

std::uint64_t NTFSStandardInformation::getModificationTime() const
{
    return Core::loadLittleEndian64(value_->data() + 8);
}

std::uint64_t NTFSStandardInformation::getMftChangeTime() const
{
    return Core::loadLittleEndian64(value_->data() + 16);
}

std::uint64_t NTFSStandardInformation::getAccessTime() const
{
    return Core::loadLittleEndian64(value_->data() + 24);
}

std::uint32_t NTFSStandardInformation::getFileAttributes() const
{
    return Core::loadLittleEndian32(value_->data() + 32);
}

std::uint32_t NTFSStandardInformation::getSecurityId() const
{
    return Core::loadLittleEndian32(value_->data() + 52);
}

void NTFSStandardInformation::setCreationTime(std::uint64_t time)
{
    store64(0, time);
}

void NTFSStandardInformation::setModificationTime(std::uint64_t time)
{
    store64(8, time);
}

void NTFSStandardInformation::setMftChangeTime(std::uint64_t time)
{
    store64(16, time);
}

void NTFSStandardInformation::setAccessTime(std::uint64_t time)
{
    store64(24, time);
}

void NTFSStandardInformation::setTimes(const std::uint64_t* creation, const std::uint64_t* modification,
                                       const std::uint64_t* mftChange, const std::uint64_t* access)
{
    const std::uint64_t* times[] = {creation, modification, mftChange, access};
    for (std::size_t i = 0; i < 4; ++i)
        if (times[i] != nullptr)
            store64(8 * i, *times[i]);
}

void NTFSStandardInformation::setFileAttributes(std::uint32_t flags)
{
    Core::storeLittleEndian32(value_->data() + 32, flags);
    dirty_ = true;
}

void NTFSStandardInformation::setSecurityId(std::uint32_t id)
{
    Core::storeLittleEndian32(value_->data() + 52, id);
    dirty_ = true;
}

} // namespace Tovra::Filesystem
