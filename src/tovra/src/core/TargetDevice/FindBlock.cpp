#include "tovra/src/core/TargetDevice/FindBlock.h"

namespace Tovra {

ffblk& findBlock()
{
    static ffblk block{};
    return block;
}

void setFfblkTime(ffblk& block, Utilities::DateTime utc)
{
    const Utilities::DateTime::Fields local = Utilities::DateTimeWin32::getFields(Utilities::fileTimeToLocalDateTime(utc));
    if (local.year < 1980) {
        block.date = 33;
        block.time = 0;
        return;
    }
    block.date = static_cast<std::uint16_t>((local.year - 1980) * 512 + local.month * 32 + local.day);
    block.time = static_cast<std::uint16_t>(local.hour * 2048 + local.minute * 32 + local.second / 2);
}

} // namespace Tovra
