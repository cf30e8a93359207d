// The drives that can hold an image file, as the image-file device lists
// them: the volumes of the disk table's disks, the running system's roots
// not listed by their volume, and the recovery images; and the lookups of a
// path among them.
#pragma once

#include "tovra/src/core/targets/DriveList/DriveInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tovra {

class DriveList {
public:
    // Rebuilds the list and sets the cursor to its first record. With
    // writableOnly, read-only volumes and CD/DVD roots are left out. Empty
    // before the services reach the full level.
    void enumerate(bool writableOnly);
    // False after the last record.
    bool next(DriveInfo& info);
    // The record with the longest key that starts the path's volume part
    // and is followed there by its end, "\" or a blank (the first such key
    // in list order among equals). An empty list is enumerated first.
    bool find(const std::string& path, DriveInfo& info);

    bool empty() const noexcept { return records_.empty(); }
    const std::vector<DriveInfo>& records() const noexcept { return records_; }

    // The 0-based disk of a path on a volume of a disk and, when start is
    // given, the volume's first absolute sector; -1 for any other path.
    static int diskAndStart(const std::string& path, std::int64_t* start);
    // The drive letter that holds the path, 0 for A; -1 without one.
    static int localDriveLetterIndex(const std::string& path);

    // Asks whether the volumes that were not unmounted cleanly (the text
    // names them) are to be mounted anyway; true for yes.
    using ForceMountQuestion = std::function<bool(const std::string& text)>;
    static ForceMountQuestion& forceMountQuestion();

private:
    void addDiskVolumes(bool writableOnly);
    void addRoots(bool writableOnly);
    void addRecoveryImages();
    bool isListed(const std::string& key) const;

    std::vector<DriveInfo> records_;
    std::size_t cursor_ = 0;
};

} // namespace Tovra
