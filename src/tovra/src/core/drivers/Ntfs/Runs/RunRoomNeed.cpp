#include "tovra/src/core/drivers/Ntfs/Runs/RunRoomNeed.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>

namespace Tovra::Ntfs {

namespace {
// Bytes a record must have free for the load to split one of its runs.
constexpr std::uint32_t kSplitRoom = 24;
}

RunRoomNeed::RunRoomNeed(const NtfsVolumeInfo& vol)
    : factor_(std::max<std::int64_t>(vol.clusterfactor, 1)), used_(vol.sectorsInUse / factor_),
      room_(used_ * 10 / 9)
{
}

void RunRoomNeed::take(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* record)
{
    const std::uint32_t size = vol->mftrecordsize;
    const std::uint32_t inUse = Core::loadLittleEndian32(record + FileRecord::bytesInUse);
    const std::uint32_t allocated = Core::loadLittleEndian32(record + FileRecord::bytesAllocated);
    const bool splits = n != FILE_MFTMIRR && allocated >= inUse + kSplitRoom;
    for (std::uint8_t* attr = firstAttribute(record, size); attr != nullptr; attr = nextAttribute(record, size, attr)) {
        if (!isAttrNonResident(attr))
            continue;
        const bool compressed = attributeCompressed(driver, vol, n, record, attr, false);
        RunWalker walker(driver, attr);
        DecodedRun run;
        while (walker.next(run)) {
            if (run.sparse || (run.offset == 0 && compressed) || splits)
                continue;
            // Nine tenths of a destination hold the used clusters; a run that
            // ends beyond it and is longer than the room left moves nowhere.
            const std::int64_t end = run.lcn + run.length;
            if (end > room_ && run.length > room_ - used_)
                farthest_ = std::max(farthest_, end);
        }
    }
}

std::int64_t RunRoomNeed::sectors() const noexcept
{
    return (farthest_ >= 0 ? farthest_ : room_) * factor_;
}

} // namespace Tovra::Ntfs
