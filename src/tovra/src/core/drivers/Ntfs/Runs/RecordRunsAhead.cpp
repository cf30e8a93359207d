#include "tovra/src/core/drivers/Ntfs/Runs/RecordRunsAhead.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Records/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Tovra::Ntfs {

void RecordRunsAhead::lookAhead(std::int64_t n, std::int64_t records)
{
    if (n < end_ || !vol_->mftWindowOn || vol_->tovraDrv == nullptr || vol_->clustersize <= 0)
        return;
    const std::uint32_t size = vol_->mftrecordsize;
    std::int64_t end = std::min(records, n + std::max<std::int64_t>(kNtfsMftWindow / size, 1));
    // Records past the window that holds n would move it off the records
    // about to be moved, to be read again for each of them: the next look
    // ahead starts a window of its own.
    if (n >= vol_->mftWindowFirst && n < vol_->mftWindowFirst + vol_->mftWindowRecords)
        end = std::min(end, vol_->mftWindowFirst + vol_->mftWindowRecords);
    std::vector<std::uint8_t> record(size);
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    std::int64_t bytes = 0;
    std::int64_t m = n;
    for (; m < end && bytes < kNtfsAheadBytes; ++m) {
        if (!NTFSReadMFT(driver_, vol_, m, record.data()) ||
            (Core::loadLittleEndian16(record.data() + FileRecord::flags) & FileRecord::inUse) == 0 ||
            !attributesFit(record.data(), size))
            continue;
        try {
            for (std::uint8_t* attr = firstAttribute(record.data(), size); attr != nullptr;
                 attr = nextAttribute(record.data(), size, attr)) {
                if (!isAttrNonResident(attr) || ATTR_COMPRESSED(attr))
                    continue;
                const std::int64_t last = lei64(attr + Attr::lastVcn);
                RunWalker walker(driver_, attr);
                DecodedRun r;
                while (walker.next(r) && r.vcn <= last && r.lcn >= 0) {
                    if (!r.sparse && r.length > 0 && r.length <= smallRun_ / vol_->clustersize) {
                        runs.emplace_back(r.lcn, r.length);
                        bytes += r.length * vol_->clustersize;
                    }
                }
            }
        } catch (const GError&) {
            // A damaged record is found again when it is moved.
        }
    }
    end_ = m;
    reader_.readAhead(std::move(runs), gapBytes_ / vol_->clustersize);
}

} // namespace Tovra::Ntfs
