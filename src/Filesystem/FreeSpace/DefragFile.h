// Empties one region of a mounted volume: every stream's clusters in the
// region move to free clusters outside every avoided region, and a
// placeholder file in the root directory then holds the region.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Lfo/LfoFilesystemDefrag.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

// Clusters of a stream (vcn) at a place on the volume (lcn).
struct ClusterExtent {
    std::int64_t vcn = 0;
    std::int64_t lcn = 0;
    std::int64_t length = 0;

    std::int64_t end() const noexcept { return lcn + length; }
    bool operator==(const ClusterExtent&) const = default;
};

class DefragFile {
public:
    DefragFile(LfoFilesystemRef filesystem, LfoFilesystemDefragRef defragmenter, std::u16string name = {});
    virtual ~DefragFile();

    // Clears the target (clusters) and creates its placeholder, whose name
    // is written to name.
    bool makeSpace(const ClusterExtent& target, const std::vector<ClusterExtent>& excluded,
                   std::uint32_t sectorsPerCluster, std::u16string& name, std::uint16_t bytesPerSector);

    // The parts of the run outside every avoided extent and the reserved
    // zone, in volume order.
    static std::vector<ClusterExtent> freePieces(const ClusterExtent& run, const std::vector<ClusterExtent>& avoid,
                                                 const std::optional<ClusterExtent>& reserved);
    // "TOV", the clock in hexadecimal cut to 8 characters, ".DAT",
    // upper-cased.
    static std::u16string placeholderName(std::time_t clock);

    // The first free run of at least minimum clusters outside the avoided
    // extents; false when there is none.
    bool findFreeRun(std::int64_t minimum, const std::vector<ClusterExtent>& avoid, ClusterExtent& run);
    // The stream's extents in file order; a failure raises XFileIoError.
    std::vector<ClusterExtent> collectExtents(const LfoStreamRef& stream, bool merge);
    // Moves count clusters of the stream from vcn to lcn and checks that
    // they are there.
    bool moveClusters(const LfoStreamRef& stream, std::int64_t vcn, std::int64_t lcn, std::int64_t count);

private:
    bool clearDirectory(const LfoDirectoryEntryRef& directory, const ClusterExtent& target,
                        const std::vector<ClusterExtent>& avoid);
    bool relocateStream(const LfoDirectoryEntryRef& entry, const StreamId& id, const ClusterExtent& target,
                        const std::vector<ClusterExtent>& avoid);
    bool moveOut(const LfoStreamRef& stream, const std::vector<ClusterExtent>& clipped,
                 const std::vector<ClusterExtent>& avoid);
    std::u16string uniqueName(const LfoDirectoryEntryRef& root);

    LfoFilesystemRef mFilesystem;
    LfoFilesystemDefragRef mDefragmenter;
    std::u16string mName;
};

} // namespace Tovra::Filesystem
