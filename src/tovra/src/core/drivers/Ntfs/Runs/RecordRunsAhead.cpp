/*
 * Collects the small runs of coming FILE records into batches and hands them to the run reader,
 * which reads them together. lookAhead does nothing until the record to be moved reaches end_, the
 * end of the last batch; then it collects the next batch at once or, overlapped, takes over the
 * one startNext asked for earlier. Collecting ahead may need records past the volume's window, so
 * those are held in next_ until the moves reach them and it is swapped in.
 */
#include "tovra/src/core/drivers/Ntfs/Runs/RecordRunsAhead.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace Tovra::Ntfs {

// Takes whole records: the budget is tested between them, so with a budget of 100 two records of
// 60 bytes each are both taken. Records that cannot be read, are not in use or have attributes
// that do not fit are passed over, but the returned end still covers them.
template <class Read>
std::int64_t RecordRunsAhead::collect(std::int64_t from, std::int64_t end, Runs& runs, Read read)
{
    const std::uint32_t size = vol_->mftrecordsize;
    std::vector<std::uint8_t> record(size);
    std::int64_t bytes = 0;
    std::int64_t m = from;
    for (; m < end && bytes < budget_; ++m) {
        if (!read(m, record.data()) ||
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
                    // Compared in clusters, so that the product below cannot overflow: 64 KB at 4
                    // KB a cluster allows runs of up to 16 clusters.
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
    return m;
}

void RecordRunsAhead::lookAhead(std::int64_t n, std::int64_t records)
{
    if (n < end_ || !vol_->mftWindowOn || vol_->tovraDrv == nullptr || vol_->clustersize <= 0)
        return;
    const std::uint32_t size = vol_->mftrecordsize;
    const auto inWindow = [this](std::int64_t m) {
        return m >= vol_->mftWindowFirst && m < vol_->mftWindowFirst + vol_->mftWindowRecords;
    };
    // Only when the moves arrive exactly at the pending batch; at another record that batch is
    // forgotten and one is collected afresh.
    if (overlapped_ && pendingFirst_ == n) {
        // The records from n on are those read for the batch being read.
        if (!inWindow(n) && n >= nextFirst_ && n < nextFirst_ + nextRecords_) {
            takeMftWindow(vol_, nextFirst_, nextRecords_, next_);
            // next_ now holds the old window's buffer, so its records no longer count.
            nextRecords_ = 0;
        }
        reader_.takeAhead();
        end_ = pendingEnd_;
        pendingFirst_ = -1;
    } else {
        // Records past the window that holds n would move it off the records
        // about to be moved, to be read again for each of them: the next look
        // ahead starts a window of its own.
        const std::int64_t end = std::min(records, inWindow(n) ? vol_->mftWindowFirst + vol_->mftWindowRecords
                                                               : n + std::max<std::int64_t>(kNtfsMftWindow / size, 1));
        pendingFirst_ = -1;
        Runs runs;
        end_ = collect(n, end, runs, [this](std::int64_t m, std::uint8_t* record) {
            return NTFSReadMFT(driver_, vol_, m, record);
        });
        reader_.readAhead(std::move(runs), gapBytes_ / vol_->clustersize, budget_);
    }
    if (overlapped_)
        startNext(records);
}

void RecordRunsAhead::startNext(std::int64_t records)
{
    const std::int64_t size = vol_->mftrecordsize;
    const std::int64_t windowEnd = vol_->mftWindowFirst + vol_->mftWindowRecords;
    // end_ may equal windowEnd, which leads to the window after it. Elsewhere outside the window
    // no batch is started, and the next lookAhead collects its own.
    if (end_ >= records || vol_->mftWindowRecords <= 0 || end_ < vol_->mftWindowFirst || end_ > windowEnd)
        return;
    Runs runs;
    std::int64_t end = 0;
    if (end_ < windowEnd) {
        end = collect(end_, std::min(records, windowEnd), runs, [this](std::int64_t m, std::uint8_t* record) {
            return NTFSReadMFT(driver_, vol_, m, record);
        });
    } else {
        // The window after the volume's, read now: the records it holds are
        // taken from it, and it becomes the volume's when they are moved.
        if (nextRecords_ <= 0 || nextFirst_ != end_) {
            nextFirst_ = end_;
            nextRecords_ =
                readMftRecords(driver_, vol_, end_, std::max<std::int64_t>(kNtfsCaptureMftWindow / size, 1), next_);
        }
        if (nextRecords_ <= 0)
            return;
        // Through NTFSReadMFT these records would move the volume's window off those still to be
        // moved. The update sequence is undone in the copy, as next_ must stay as on the volume to
        // become the window.
        end = collect(end_, std::min(records, nextFirst_ + nextRecords_), runs,
                      [this, size](std::int64_t m, std::uint8_t* record) {
                          std::memcpy(record, next_.data() + (m - nextFirst_) * size, static_cast<std::size_t>(size));
                          return MFTFixup(vol_, record);
                      });
    }
    reader_.startAhead(std::move(runs), gapBytes_ / vol_->clustersize, budget_);
    pendingFirst_ = end_;
    pendingEnd_ = end;
}

} // namespace Tovra::Ntfs
