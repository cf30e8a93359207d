// The sectors a destination needs from the volume's start for the load to
// place every run of data, taken record by record in a walk of the FILE
// records: the used clusters with the layout's ninth to spare, and, for a
// run the load cannot split (its FILE record has no room for more mapping
// pairs, or it is $MFTMirr's) and that does not fit in the room left, the
// run's end. Only the farthest such end is kept.
#pragma once

#include <cstdint>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

class RunRoomNeed {
public:
    // The room follows the volume's used sectors as they stand now.
    explicit RunRoomNeed(const NtfsVolumeInfo& vol);

    // Record n, read and in use, in the volume's record buffer or another;
    // raises what its attribute and run walks raise.
    void take(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* record);
    std::int64_t sectors() const noexcept;

private:
    std::int64_t factor_;
    std::int64_t used_;
    std::int64_t room_;
    // The end (cluster) of the farthest run that does not fit; -1 for none.
    std::int64_t farthest_ = -1;
};

} // namespace Tovra::Ntfs
