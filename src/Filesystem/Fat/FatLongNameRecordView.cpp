#include "Filesystem/Fat/FatLongNameRecordView.h"

#include "Core/ByteOrder.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {

// Byte offsets of the 13 name units.
constexpr std::uint32_t kUnitOffsets[FatLongNameRecordView::kUnitsPerRecord] = {1,  3,  5,  7,  9,  14, 16,
                                                                                18, 20, 22, 24, 28, 30};

} // namespace

void FatLongNameRecordView::getUnicodeChars(char16_t* units) const
{
    for (std::uint32_t i = 0; i < kUnitsPerRecord; ++i)
        units[i] = static_cast<char16_t>(Core::loadLittleEndian16(read_ + kUnitOffsets[i]));
}

std::uint32_t FatLongNameRecordView::getNameLength() const
{
    for (std::uint32_t i = 0; i < kUnitsPerRecord; ++i) {
        if (Core::loadLittleEndian16(read_ + kUnitOffsets[i]) == 0)
            return i;
    }
    return kUnitsPerRecord;
}

void FatLongNameRecordView::initialise()
{
    std::memset(write_, 0, 32);
    write_[11] = 0x0F;
}

void FatLongNameRecordView::setUnicodeChars(const char16_t* units)
{
    for (std::uint32_t i = 0; i < kUnitsPerRecord; ++i)
        Core::storeLittleEndian16(write_ + kUnitOffsets[i], static_cast<std::uint16_t>(units[i]));
}

} // namespace Tovra::Filesystem
