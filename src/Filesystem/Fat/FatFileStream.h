// The bytes of one FAT file over its cluster stream: whole clusters passed
// straight through, the unaligned rest through a one-cluster buffer; the
// length and first cluster reach the file's entry on flush. Also the file's
// share state.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatDirectoryEntryProxy.h"
#include "Filesystem/Fat/FatTrueClusterStreamProxy.h"
#include "Filesystem/Share/FilesystemShareState.h"

#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

class FatClusterStreamServer;
class FatDirectoryEntry;
class FatFileStreamProxy;
class FatFreeClusterServer;

class FatFileStream : public FilesystemShareState {
public:
    static constexpr std::int64_t kMaximumLength = 0xFFFFFFFF;

    FatFileStream(FatClusterStreamServer& clusterStreams, FatFreeClusterServer& freeClusters,
                  const std::uint8_t* readOnly, CountedPtr<FatDirectoryEntryProxy> entry);
    ~FatFileStream() override;

    std::int64_t getLength() const { return length_; }
    std::int64_t readAt(std::int64_t offset, void* buffer, std::int64_t length, bool bypassCache);
    // Never past the end: a write that starts beyond it moves nothing.
    std::int64_t writeAt(std::int64_t offset, const void* buffer, std::int64_t length, bool bypassCache);
    // Status 26 when the volume cannot supply the clusters; the length stays.
    void setLength(std::int64_t length);
    void flush();
    const CountedPtr<FatDirectoryEntryProxy>& getEntry() const { return entry_; }
    // Empty while the file holds no cluster.
    const CountedPtr<FatTrueClusterStreamProxy>& getClusterStream() const { return clusterStream_; }

private:
    FatDirectoryEntry& entry() const;
    void allocateFirstCluster();
    void releaseAllClusters();
    void writeBufferBack();
    std::int64_t transfer(bool write, std::int64_t offset, std::uint8_t* data, std::int64_t count, bool bypassCache);
    void zeroRange(std::int64_t from, std::int64_t to);

    FatClusterStreamServer* clusterStreams_;
    FatFreeClusterServer* freeClusters_;
    const std::uint8_t* readOnly_;
    CountedPtr<FatDirectoryEntryProxy> entry_;
    CountedPtr<FatTrueClusterStreamProxy> clusterStream_;
    bool modified_ = false;
    std::uint64_t clusterSize_;
    std::int64_t length_ = 0;
    std::vector<std::uint8_t> buffer_;
    bool bufferValid_ = false;
    std::uint32_t bufferedCluster_ = 0;
    bool bufferDirty_ = false;
    bool bufferBypassCache_ = false;
};

} // namespace Tovra::Filesystem
