/*
 * Turns reads and writes at byte offsets into transfers of whole clusters. Public reads and writes
 * check and clip their range, then share one loop that moves aligned runs directly and the rest
 * through the buffer. The length held here runs ahead of the one in the directory entry until
 * flush stores it. A dirty buffer must reach its cluster before the buffer is loaded with another
 * one.
 */
#include "Filesystem/Fat/FatFileStream.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatClusterStreamServer.h"
#include "Filesystem/Fat/FatDirectoryEntry.h"
#include "Filesystem/Fat/FatFileStreamProxy.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatFileStream";
// Zeroed clusters are written in runs of at most this many bytes.
constexpr std::uint64_t kZeroRunBytes = 1024 * 1024;

} // namespace

void FatFileStreamProxy::throwClosed() const
{
    raiseFatError(Core::SourceLocation("src/Filesystem/FatFileStreamProxy", 35), FilesystemStatus::fsDirectoryClosed);
}

FatFileStream::FatFileStream(FatClusterStreamServer& clusterStreams, FatFreeClusterServer& freeClusters,
                             const std::uint8_t* readOnly, CountedPtr<FatDirectoryEntryProxy> entryHandle)
    : clusterStreams_(&clusterStreams), freeClusters_(&freeClusters), readOnly_(readOnly),
      entry_(std::move(entryHandle)), clusterSize_(clusterStreams.getBytesPerCluster())
{
    Core::TraceScope scope(kClass, "ctor");
    length_ = entry().getFileSize();
    // An empty file gets neither buffer nor cluster stream; allocateFirstCluster supplies both
    // when the first bytes arrive.
    if (length_ != 0) {
        buffer_.resize(clusterSize_);
        clusterStream_ = clusterStreams_->getClusterStream(entry().getFirstCluster());
    }
}

// Writes nothing back, so flush has to run before the last user lets go.
FatFileStream::~FatFileStream()
{
    Core::TraceScope scope(kClass, "dtor");
}

FatDirectoryEntry& FatFileStream::entry() const
{
    return *entry_->get();
}

void FatFileStream::allocateFirstCluster()
{
    clusterStream_ = clusterStreams_->createStream();
    // Provisional: length_ is still 0 here, and flush later replaces the 1 with the real length.
    entry().setFileSize(1);
    entry().setFirstCluster(clusterStream_->getClusterStream()->getFirstCluster());
    if (buffer_.empty())
        buffer_.resize(clusterSize_);
    bufferValid_ = false;
    bufferDirty_ = false;
}

// Needs an open cluster stream. Leaves length_ to the caller, and drops buffered data unwritten
// because its cluster no longer belongs to the file.
void FatFileStream::releaseAllClusters()
{
    const std::uint32_t first = clusterStream_->getClusterStream()->getFirstCluster();
    // The chain goes first: one that cannot be walked whole leaves the
    // entry and its clusters as they were.
    clusterStreams_->deleteStream(first);
    clusterStream_.reset();
    entry().setFileSize(0);
    entry().setFirstCluster(0);
    bufferValid_ = false;
    bufferDirty_ = false;
}

void FatFileStream::writeBufferBack()
{
    if (!bufferDirty_ || !clusterStream_ || clusterStream_->isClosed())
        return;
    const std::uint64_t tail = static_cast<std::uint64_t>(length_) % clusterSize_;
    // Zeroes what lies past the end of the file in its last cluster. With 4096-byte clusters and
    // length 5000 the tail is 904, so bytes 904 to 4095 of cluster 1 are cleared. A tail of 0
    // means the last cluster is full.
    if ((std::uint64_t{bufferedCluster_} + 1) * clusterSize_ >= static_cast<std::uint64_t>(length_) && tail != 0)
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(tail), buffer_.end(), 0);
    if (clusterStream_->get()->writeAt(bufferedCluster_, buffer_.data(), 1, bufferBypassCache_) < 1)
        raiseFatError(Core::SourceLocation("src/Filesystem/FatFileStream", 125), FilesystemStatus::fsVolumeFull);
    // Cleared only after a successful write, so a failed one can be tried again; the buffer stays
    // valid for reading.
    bufferDirty_ = false;
}

// Expects a positive count and an open cluster stream. With 4096-byte clusters, 10000 bytes at
// offset 1000 move as 3096 through the buffer, 4096 directly as cluster 1, and 2808 through the
// buffer. May return less than count.
std::int64_t FatFileStream::transfer(bool write, std::int64_t offset, std::uint8_t* data, std::int64_t count,
                                     bool bypassCache)
{
    const std::uint64_t c = clusterSize_;
    std::uint64_t o = static_cast<std::uint64_t>(offset);
    std::uint64_t n = static_cast<std::uint64_t>(count);
    std::uint64_t done = 0;
    FatDirectoryStream& stream = *clusterStream_->get();
    while (n > 0) {
        const auto k = static_cast<std::uint32_t>(o / c);
        const std::uint64_t r = o % c;
        const bool buffered = bufferValid_ && bufferedCluster_ == k;
        std::uint64_t moved = 0;
        // A cluster already in the buffer takes the other branch even when wanted whole, since the
        // buffer may be newer than the volume.
        if (r == 0 && n >= c && !buffered) {
            // Lets a direct read that runs over the buffered cluster find its newest bytes.
            writeBufferBack();
            const auto m = static_cast<std::uint32_t>(n / c);
            const std::uint32_t clusters =
                write ? stream.writeAt(k, data, m, bypassCache) : stream.readAt(k, data, m, bypassCache);
            moved = std::uint64_t{clusters} * c;
        } else {
            if (!buffered) {
                writeBufferBack();
                // The count is not tested: a cluster just being appended may have nothing to read.
                // Writes start at or before length_, so no unwritten gap lies ahead of r, and
                // writeBufferBack zeroes what follows the end.
                stream.readAt(k, buffer_.data(), 1, bypassCache);
                bufferValid_ = true;
                bufferedCluster_ = k;
                bufferBypassCache_ = bypassCache;
            }
            moved = std::min(c - r, n);
            if (write) {
                std::memcpy(buffer_.data() + r, data, moved);
                // The cluster is written later, so a full volume may first show when the buffer is
                // written back.
                bufferDirty_ = true;
            } else {
                std::memcpy(data, buffer_.data() + r, moved);
            }
        }
        if (moved == 0)
            break;
        o += moved;
        data += moved;
        n -= moved;
        done += moved;
        if (write) {
            modified_ = true;
            // Must advance on each pass, because the next writeBufferBack zeroes past length_.
            // Appending 5000 bytes at 5000 raises it to 8192 first; left at 5000, the 3192 bytes
            // just copied would be wiped.
            length_ = std::max(length_, static_cast<std::int64_t>(o));
        }
    }
    if (done == 0)
        raiseFatError(Core::SourceLocation("src/Filesystem/FatFileStream", 292), FilesystemStatus::fsVolumeFull);
    return static_cast<std::int64_t>(done);
}

std::int64_t FatFileStream::readAt(std::int64_t offset, void* buffer, std::int64_t length, bool bypassCache)
{
    Core::TraceScope scope(kClass, "readAt");
    if (offset < 0 || offset >= length_ || length <= 0)
        return 0;
    // Clipped to the end: with length 5000, a read of 4096 at 4000 gives 1000 bytes.
    return transfer(false, offset, static_cast<std::uint8_t*>(buffer), std::min(length, length_ - offset),
                    bypassCache);
}

std::int64_t FatFileStream::writeAt(std::int64_t offset, const void* buffer, std::int64_t length, bool bypassCache)
{
    Core::TraceScope scope(kClass, "writeAt");
    FatReadOnlyEnforcer::check(readOnly_);
    // An offset equal to length_ is allowed and appends.
    if (offset < 0 || offset > length_ || length <= 0)
        return 0;
    const std::int64_t room = kMaximumLength - offset;
    // Only a write starting at the very limit raises; one that starts below it is cut short, so 10
    // bytes at 0xFFFFFFFE become 1.
    if (room == 0)
        raiseFatError(Core::SourceLocation("src/Filesystem/FatFileStream", 206),
                      FilesystemStatus::fsStreamMaximumLength);
    if (length_ == 0)
        allocateFirstCluster();
    return transfer(true, offset, static_cast<std::uint8_t*>(const_cast<void*>(buffer)), std::min(length, room),
                    bypassCache);
}

// Goes to the end of the cluster that holds the last byte. From 5000 to 12288 with 4096-byte
// clusters, bytes 904 to 4095 of cluster 1 are cleared in the buffer, then cluster 2 is written as
// zeros.
void FatFileStream::zeroRange(std::int64_t from, std::int64_t to)
{
    // The tail of the cluster holding from, through the buffer.
    const std::uint64_t c = clusterSize_;
    auto o = static_cast<std::uint64_t>(from);
    const auto end = static_cast<std::uint64_t>(to);
    if (o % c != 0 && o < end) {
        const auto k = static_cast<std::uint32_t>(o / c);
        if (!(bufferValid_ && bufferedCluster_ == k)) {
            writeBufferBack();
            clusterStream_->get()->readAt(k, buffer_.data(), 1, true);
            bufferValid_ = true;
            bufferedCluster_ = k;
            bufferBypassCache_ = true;
        }
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(o % c), buffer_.end(), 0);
        bufferDirty_ = true;
        writeBufferBack();
        o = (o / c + 1) * c;
    }
    // Whole clusters, written straight.
    const std::uint64_t perRun = std::max<std::uint64_t>(1, kZeroRunBytes / c);
    // The inner min keeps the unsigned difference from wrapping when the tail step has moved o
    // past end.
    std::vector<std::uint8_t> zeros(std::min(perRun, (end - std::min(o, end) + c - 1) / c + 1) * c, 0);
    while (o < end) {
        const auto k = static_cast<std::uint32_t>(o / c);
        const auto m = static_cast<std::uint32_t>(std::min(perRun, (end - o + c - 1) / c));
        // A buffered copy of a cluster in this run would otherwise hide the zeros or overwrite
        // them later.
        if (bufferValid_ && bufferedCluster_ >= k && bufferedCluster_ < k + m)
            bufferValid_ = bufferDirty_ = false;
        if (clusterStream_->get()->writeAt(k, zeros.data(), m, true) < m)
            raiseFatError(TOVRA_HERE, FilesystemStatus::fsVolumeFull);
        o += std::uint64_t{m} * c;
    }
}

void FatFileStream::setLength(std::int64_t length)
{
    Core::TraceScope scope(kClass, "setLength");
    FatReadOnlyEnforcer::check(readOnly_);
    if (length < 0)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsInvalidArgument);
    // Set early because flush passes over the entry of an unmodified stream.
    modified_ = true;
    const std::int64_t n = std::min(length, kMaximumLength);
    if (n == 0) {
        if (length_ > 0)
            releaseAllClusters();
        length_ = 0;
        return;
    }
    const bool wasEmpty = length_ == 0;
    if (wasEmpty)
        allocateFirstCluster();
    const std::uint64_t c = clusterSize_;
    // Rounds up: 5000 bytes need 2 clusters of 4096.
    const auto wanted = static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) + c - 1) / c);
    FatDirectoryStream& stream = *clusterStream_->get();
    const std::uint32_t had = wasEmpty ? 0 : stream.getLength();
    if (n < length_) {
        // Buffered data past the new end goes with the clusters.
        if (bufferValid_ && bufferedCluster_ >= wanted)
            bufferValid_ = bufferDirty_ = false;
        stream.setLength(wanted);
        length_ = n;
        return;
    }
    try {
        // The larger of the two, so growing the length does not cut a chain that already has spare
        // clusters.
        if (stream.setLength(std::max(wanted, had)) < wanted)
            raiseFatError(TOVRA_HERE, FilesystemStatus::fsVolumeFull);
        // No file shows bytes it never wrote: the old tail and the clusters
        // added are zero before the length reaches them.
        zeroRange(length_, std::max<std::int64_t>(n, static_cast<std::int64_t>(std::uint64_t{wanted} * c)));
    } catch (const Core::GeneralException&) {
        // Puts the chain back before passing the error on: a file that was empty gives up its new
        // cluster, another returns to the clusters it had. length_ has not changed yet.
        if (wasEmpty)
            releaseAllClusters();
        else
            stream.setLength(std::max<std::uint32_t>(had, static_cast<std::uint32_t>(
                                                              (static_cast<std::uint64_t>(length_) + c - 1) / c)));
        throw;
    }
    length_ = n;
}

// Works in the order data, chain, entry, so the size and first cluster are flushed after the
// contents they describe.
void FatFileStream::flush()
{
    Core::TraceScope scope(kClass, "flush");
    writeBufferBack();
    if (!modified_ || entry_->isClosed())
        return;
    if (clusterStream_)
        clusterStream_->get()->flush();
    if (entry().getFileSize() != static_cast<std::uint64_t>(length_))
        entry().setFileSize(static_cast<std::uint32_t>(length_));
    entry().flush();
}

} // namespace Tovra::Filesystem
