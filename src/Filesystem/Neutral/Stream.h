// One data stream of a file on a volume mounted by the own engines.
#pragma once

#include "Filesystem/Lfo/StreamId.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class Stream {
public:
    virtual ~Stream();
    virtual std::uint32_t getType() = 0;
    virtual std::u16string getName() = 0;
    virtual StreamId getStreamId() { return StreamId(getType(), getName()); }
    virtual std::int64_t getLength(FilesystemStatus& status) = 0;
    virtual void setLength(FilesystemStatus& status, std::int64_t length) = 0;
    // An engine without separate allocation treats it as a length change.
    virtual void setAllocatedLength(FilesystemStatus& status, std::int64_t length) { setLength(status, length); }
    virtual bool isNonResident() { return true; }
    virtual bool isCompressed() { return false; }
    virtual bool isEncrypted() { return false; }
    virtual bool isSparse() { return false; }
    virtual std::int64_t readAt(FilesystemStatus& status, std::int64_t position, void* buffer,
                                std::int64_t count) = 0;
    virtual std::int64_t writeAt(FilesystemStatus& status, std::int64_t position, const void* buffer,
                                 std::int64_t count) = 0;
    // For data inside the file record: the clusters that hold it and the
    // offset from the first; a stream with clusters of its own gives 0.
    virtual std::int64_t getOffsetOfDataFromStartOfLogicalCluster(std::vector<std::int64_t>& clusters)
    {
        clusters.clear();
        return 0;
    }
};

using StreamRef = std::shared_ptr<Stream>;

} // namespace Tovra::Filesystem
