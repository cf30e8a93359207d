// The data of a copy that keeps every run in its place, moved ahead of the
// walk of the FILE records in the order of the disk: the runs of a range of
// base records, read in transfers of up to kReadAheadTransferBytes across
// free space of up to kNtfsCopyAheadGap between them, each run written
// from the buffer it was read into. The walk then finds them copied.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

class SamePlaceCopy {
public:
    // src on a drive, dst a drive's volume of the same cluster size whose
    // map holds what is placed so far.
    SamePlaceCopy(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst) noexcept
        : driver_(driver), src_(src), dst_(dst)
    {
    }

    // Copies the runs of the records from first on (a range of up to
    // kRangeBytes of records) whose clusters are free in the destination's
    // map and no other run's: the $DATA of a record only where
    // dataLoaded(record). The record after the range.
    std::int64_t copyRange(std::int64_t first, std::int64_t records,
                           const std::function<bool(std::int64_t record)>& dataLoaded);
    // Whether the run of count clusters from cluster was copied by the
    // range copied last.
    bool copied(std::int64_t cluster, std::int64_t count) const;

    // FILE records whose runs are copied together.
    static constexpr std::int64_t kRangeBytes = 16 * 1024 * 1024;

private:
    using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    void collect(std::int64_t n, std::uint8_t* record, const std::function<bool(std::int64_t)>& dataLoaded);
    // Keeps the runs that no other run overlaps and whose clusters are free.
    void keepFree();
    void copyRuns();

    NtfsDriverContext& driver_;
    NtfsVolumeInfo* src_;
    NtfsVolumeInfo* dst_;
    // By first cluster: (first cluster, clusters).
    Runs runs_;
};

} // namespace Tovra::Ntfs
