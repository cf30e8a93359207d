// The clusters a FAT partition's files and directories take when the FAT
// driver lays them out again in clusters of a given size, counted over its
// record stream in an image.
#pragma once

#include "tovra/src/core/drivers/Fat/FatRecordStream.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tovra {

class FatSkipFilter;
class TovImage_11;
class ClonePoint;
struct ImagePartitionRecord;

class FatDataFit : public FatStreamVisitor {
public:
    // clusterBytes: the destination's; fat32Root: its root directory takes
    // clusters; filter: the files left out, or null.
    FatDataFit(std::uint64_t clusterBytes, bool fat32Root, bool sourceFat32, FatSkipFilter* filter);

    void onEntry(const std::string& path, unsigned depth, const FatDirEntry& entry) override;
    // At least the clusters the layout takes.
    std::uint64_t clusters() const noexcept { return clusters_; }

private:
    bool skipped(const std::string& path) const;
    std::uint64_t clustersOf(std::uint64_t bytes) const;

    std::uint64_t clusterBytes_;
    bool fat32Root_;
    bool sourceFat32_;
    FatSkipFilter* filter_;
    std::uint64_t clusters_ = 0;
    std::uint64_t pendingNames_ = 0;
    // The entries of each open directory's listing.
    std::map<std::string, std::uint64_t> slots_;
    std::vector<std::string> skippedDirectories_;
};

// A FAT partition (from) of an image restored into destination partition
// to: refused with ERROR_TARGET_FAT_PARTITION_TOO_SMALL, before anything is
// written, when its files and directories cannot fit the clusters the
// destination partition gets. The stream is walked only when the source's
// used size and cluster size leave it in doubt.
void refuseFatDataThatDoesNotFit(TovImage_11& image, ClonePoint& destination, std::size_t from, std::size_t to);

} // namespace Tovra
