// The skip-file table's view of an NTFS source volume: its root directory
// and the entries of a directory of the root, read through the engine.
#pragma once

#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"

#include <cstdint>
#include <memory>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

class SkipListNtfsVolume : public SkipListVolume {
public:
    SkipListNtfsVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol);

    bool readRootRecord() override;
    std::optional<std::uint64_t> findInRoot(const std::string& name) override;
    bool findMatching(const std::string& directory, bool (*matches)(const std::u16string& upperName),
                      std::vector<std::uint64_t>& records) override;

private:
    NtfsDriverContext& driver_;
    NtfsVolumeInfo* vol_;
    std::unique_ptr<std::uint8_t[]> root_;
    bool rootRead_ = false;
};

// Rebuilds the skip-file table's record list for the volume.
void setupExclusionList(NtfsDriverContext& driver, NtfsVolumeInfo* vol);

} // namespace Tovra::Ntfs
