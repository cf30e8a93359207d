// The small runs of the FILE records ahead of the one being moved, read
// together in the order of the disk by a capture and by a copy.
#pragma once

#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;
class NtfsRunReader;

class RecordRunsAhead {
public:
    // The runs go to reader, which hands them out when they are read: runs
    // of up to smallRun bytes, read together across free space of up to
    // gapBytes between them, up to budget bytes a batch. Overlapped, the
    // next batch is read while the records of one are moved: for a volume
    // nothing writes to while it is read.
    RecordRunsAhead(NtfsDriverContext& driver, NtfsVolumeInfo* vol, NtfsRunReader& reader,
                    std::int64_t smallRun = kNtfsSmallRun, std::int64_t gapBytes = 0,
                    std::int64_t budget = kNtfsAheadBytes, bool overlapped = false)
        : driver_(driver), vol_(vol), reader_(reader), smallRun_(smallRun), gapBytes_(gapBytes), budget_(budget),
          overlapped_(overlapped)
    {
    }

    // Before record n of records: the small runs of the records ahead of it
    // (as many as one read of FILE records holds) read together. Nothing
    // for a volume read from an image or without the FILE record window.
    void lookAhead(std::int64_t n, std::int64_t records);

private:
    using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // The small runs of records from on, up to end or the budget, each
    // record through read(m, buffer); the record after the last one taken.
    template <class Read>
    std::int64_t collect(std::int64_t from, std::int64_t end, Runs& runs, Read read);
    // Overlapped: the runs of the batch after the one from n to end_ asked
    // for, its records from the volume's window or the window after it.
    void startNext(std::int64_t records);

    NtfsDriverContext& driver_;
    NtfsVolumeInfo* vol_;
    NtfsRunReader& reader_;
    std::int64_t smallRun_;
    std::int64_t gapBytes_;
    std::int64_t budget_;
    bool overlapped_;
    // The record after those whose runs were read ahead.
    std::int64_t end_ = 0;
    // Overlapped: the records whose runs are being read (first -1: none).
    std::int64_t pendingFirst_ = -1;
    std::int64_t pendingEnd_ = 0;
    // The FILE records after the volume's window, read for the next batch,
    // made the volume's window when the records reach them.
    Disk::PageAlignedBytes next_;
    std::int64_t nextFirst_ = 0;
    std::int64_t nextRecords_ = 0;
};

} // namespace Tovra::Ntfs
