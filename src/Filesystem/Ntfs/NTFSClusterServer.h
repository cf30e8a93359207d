// The volume's clusters: $Bitmap as an allocation bitmap, clusters handed
// out in runs from a hint on and given back.
#pragma once

#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttributeRangeCollection;
class NTFSBitmap;
class NTFSStreamServer;

class NTFSClusterServer {
public:
    using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;

    explicit NTFSClusterServer(NTFSStreamServer* streamServer);
    ~NTFSClusterServer();

    // Loads $Bitmap over the volume's clusters; false when it cannot be read.
    bool detect();
    // Runs of {first cluster, count} together count long, taken from the
    // hint on; when fewer are free, XNTFSDiskFull and nothing is taken.
    Runs allocate(std::int64_t count, std::int64_t hint);
    void release(std::int64_t lcn, std::int64_t count);
    std::uint64_t getFreeClusters() const;
    // Writes $Bitmap; false when a part was not written.
    bool flush();

private:
    NTFSStreamServer* streamServer_;
    NTFSFileHandle file_;
    std::unique_ptr<NTFSBitmap> bitmap_;
};

} // namespace Tovra::Filesystem
