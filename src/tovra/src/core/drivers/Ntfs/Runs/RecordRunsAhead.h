// The small runs of the FILE records ahead of the one being moved, read
// together in the order of the disk by a capture and by a copy.
#pragma once

#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"

#include <cstdint>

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
    // gapBytes between them.
    RecordRunsAhead(NtfsDriverContext& driver, NtfsVolumeInfo* vol, NtfsRunReader& reader,
                    std::int64_t smallRun = kNtfsSmallRun, std::int64_t gapBytes = 0)
        : driver_(driver), vol_(vol), reader_(reader), smallRun_(smallRun), gapBytes_(gapBytes)
    {
    }

    // Before record n of records: the small runs of the records ahead of it
    // (as many as one read of FILE records holds) read together. Nothing
    // for a volume read from an image or without the FILE record window.
    void lookAhead(std::int64_t n, std::int64_t records);

private:
    NtfsDriverContext& driver_;
    NtfsVolumeInfo* vol_;
    NtfsRunReader& reader_;
    std::int64_t smallRun_;
    std::int64_t gapBytes_;
    // The record after those whose runs were read ahead.
    std::int64_t end_ = 0;
};

} // namespace Tovra::Ntfs
