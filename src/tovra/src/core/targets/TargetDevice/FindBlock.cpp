/*
 * Keeps the one find block that directory browsing shares and stamps it with an entry's local
 * time.
 */
#include "tovra/src/core/targets/TargetDevice/FindBlock.h"

#include "Utilities/Properties/DosDateTime.h"

namespace Tovra {

ffblk& findBlock()
{
    static ffblk block{};
    return block;
}

void setFfblkTime(ffblk& block, Utilities::DateTime utc)
{
    Utilities::DateTimeToDosDateTime(Utilities::fileTimeToLocalDateTime(utc), block.date, block.time);
}

} // namespace Tovra
