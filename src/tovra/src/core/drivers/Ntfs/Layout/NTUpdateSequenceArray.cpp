#include "tovra/src/core/drivers/Ntfs/Layout/NTUpdateSequenceArray.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"

#include <cstring>

namespace Tovra::Ntfs {

NTUpdateSequenceArray::NTUpdateSequenceArray(std::uint8_t* record, std::uint32_t recordSize)
    : record_(record), recordSize_(recordSize)
{
}

NTUpdateSequenceArray::NTUpdateSequenceArray(std::uint8_t* record, const char* signature, std::uint16_t arrayOffset,
                                             std::uint32_t recordSize)
    : record_(record), recordSize_(recordSize)
{
    std::memcpy(record_, signature, 4);
    Core::storeLittleEndian16(record_ + FileRecord::usaOffset, arrayOffset);
    const auto count = static_cast<std::uint16_t>(recordSize / kStride + 1);
    Core::storeLittleEndian16(record_ + FileRecord::usaCount, count);
    if (!fits())
        return;
    for (std::uint16_t i = 0; i < count; ++i)
        Core::storeLittleEndian16(record_ + arrayOffset + 2 * i, 1);
}

NTUpdateSequenceArray::~NTUpdateSequenceArray() = default;

std::uint16_t NTUpdateSequenceArray::getArrayOffset() const
{
    return Core::loadLittleEndian16(record_ + FileRecord::usaOffset);
}

std::uint32_t NTUpdateSequenceArray::getSize() const
{
    return static_cast<std::uint32_t>(Core::loadLittleEndian16(record_ + FileRecord::usaCount)) * 2;
}

bool NTUpdateSequenceArray::fits() const
{
    const std::uint32_t count = Core::loadLittleEndian16(record_ + FileRecord::usaCount);
    const std::uint32_t offset = getArrayOffset();
    if (recordSize_ < 8 || count > recordSize_ / kStride + 1 || offset < 8 || offset + 2 * count > recordSize_)
        return false;
    // An array over a stride's last two bytes would save and overwrite itself.
    for (std::uint32_t end = kStride; end <= recordSize_; end += kStride)
        if (offset < end && offset + 2 * count > end - 2)
            return false;
    return true;
}

void NTUpdateSequenceArray::pack()
{
    if (!fits())
        return;
    const std::uint32_t count = Core::loadLittleEndian16(record_ + FileRecord::usaCount);
    std::uint8_t* array = record_ + getArrayOffset();
    for (std::uint32_t i = 1; i < count; ++i) {
        std::uint8_t* end = record_ + i * kStride - 2;
        std::memcpy(array + 2 * i, end, 2);
        std::memcpy(end, array, 2);
    }
}

bool NTUpdateSequenceArray::unpack()
{
    if (!fits())
        return false;
    const std::uint32_t count = Core::loadLittleEndian16(record_ + FileRecord::usaCount);
    const std::uint8_t* array = record_ + getArrayOffset();
    for (std::uint32_t i = 1; i < count; ++i) {
        std::uint8_t* end = record_ + i * kStride - 2;
        if (std::memcmp(end, array, 2) != 0)
            return false;
        std::memcpy(end, array + 2 * i, 2);
    }
    return true;
}

} // namespace Tovra::Ntfs
