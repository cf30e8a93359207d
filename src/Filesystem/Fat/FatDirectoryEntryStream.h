// The 32-byte records of one directory held in memory: read and replaced by
// index, grown by free records, and written back block by block where they
// changed.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatClusterStreamProxy.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

class FatDirectoryEntryStream {
public:
    using Record = std::array<std::uint8_t, 32>;

    // Loads the records up to the block of the first end mark; never more
    // blocks than the limit's records fill.
    FatDirectoryEntryStream(const std::uint8_t* readOnly, CountedPtr<FatClusterStreamProxy> stream,
                            std::uint32_t maximumLength);
    // A new directory over a stream that holds no records yet; "." and ".."
    // unless it is the root. Every block is dirty.
    FatDirectoryEntryStream(const std::uint8_t* readOnly, CountedPtr<FatClusterStreamProxy> stream,
                            std::uint32_t maximumLength, bool root, std::uint32_t parentFirstCluster,
                            std::uint16_t creationDate, std::uint16_t creationTime, std::uint8_t creationFineTime,
                            std::uint16_t writeDate, std::uint16_t writeTime, std::uint16_t lastAccessDate);
    ~FatDirectoryEntryStream();

    // An index at or past the record count is status 37.
    std::uint8_t* getEntry(std::uint64_t index);
    std::uint64_t getEntryCount() const { return entries_.size(); }
    std::uint32_t getFirstCluster();
    const CountedPtr<FatClusterStreamProxy>& getClusterStream() const { return stream_; }
    void updateEntry(std::uint64_t index, const std::uint8_t* record);
    // Status 9 past the limit, 26 when the stream cannot grow.
    void appendEntries(std::uint64_t count);
    std::uint64_t readAt(std::uint64_t offset, void* buffer, std::uint64_t length);
    void flush();

private:
    void setGeometry(std::uint32_t maximumLength);
    FatDirectoryStream& stream() const { return *stream_->get(); }

    const std::uint8_t* readOnly_;
    CountedPtr<FatClusterStreamProxy> stream_;
    std::uint64_t blockSize_ = 0;
    std::uint64_t entriesPerBlock_ = 0;
    std::uint64_t entryLimit_ = 0;
    std::vector<Record> entries_;
    std::vector<std::uint32_t> dirtyBlocks_;
    Record emptyRecord_{};
};

} // namespace Tovra::Filesystem
