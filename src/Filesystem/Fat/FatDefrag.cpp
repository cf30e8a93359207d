/*
 * Reports which clusters of a volume are in use, lists the extents of a stream, and moves runs of
 * a stream's clusters to free ones. Cluster positions passed in count from 0 at the start of the
 * data area, so 2 is added to get a FAT cluster number. A move copies the data, switches the
 * chain, and, when the first cluster moved, updates the directory entry and each server keyed by
 * that number. Arguments found invalid are reported through the status with a false result.
 */
#include "Filesystem/Fat/FatDefrag.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Fat/FatAdapterCall.h"
#include "Filesystem/Fat/FatClusterChain.h"
#include "Filesystem/Fat/FatClusterServer.h"
#include "Filesystem/Fat/FatClusterStreamServer.h"
#include "Filesystem/Fat/FatDirectoryEntry.h"
#include "Filesystem/Fat/FatDirectoryEntryServer.h"
#include "Filesystem/Fat/FatDirectoryEntryStream.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamServer.h"
#include "Filesystem/Fat/FatDirectoryServer.h"
#include "Filesystem/Fat/FatFileStream.h"
#include "Filesystem/Fat/FatProprietaryDirectoryStream.h"
#include "Filesystem/Fat/FatProprietaryFilesystem.h"
#include "Filesystem/Fat/FatProprietaryStream.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/FatTableSet.h"
#include "Filesystem/Neutral/FilesystemServices.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatDefrag";
// The least size asked for the move buffer; a larger cluster size raises it.
constexpr std::int64_t kCopyBytes = 65536;

// The clusters of a stream, and the entry that names its first cluster
// (none for the root directory).
struct ClusterSource {
    // Held as a counted proxy, so the stream stays in use for as long as the source lives.
    CountedPtr<FatClusterStreamProxy> blocks;
    CountedPtr<FatDirectoryEntryProxy> entry;
    bool directory = false;
};

// A stream of any other kind, or the fixed root region, leaves blocks empty. getRetrievalPointers
// then answers with no extents, and moveFileData refuses.
ClusterSource sourceOf(const StreamRef& stream)
{
    ClusterSource source;
    if (auto* file = dynamic_cast<FatProprietaryStream*>(stream.get())) {
        FatFileStream& data = file->getFileStream();
        source.blocks = data.getClusterStream();
        source.entry = data.getEntry();
    } else if (auto* folder = dynamic_cast<FatProprietaryDirectoryStream*>(stream.get())) {
        source.entry = folder->getEntry();
        source.directory = true;
        // The FAT12/16 root region lies in no cluster.
        const CountedPtr<FatClusterStreamProxy>& blocks = folder->getRecords()->get()->getClusterStream();
        if (blocks->get()->getFirstCluster() != 0)
            source.blocks = blocks;
    }
    return source;
}

void store64(std::uint8_t* at, std::int64_t value)
{
    Core::storeLittleEndian64(at, static_cast<std::uint64_t>(value));
}

} // namespace

// The later initializers read the member, as the parameter has been moved from. Sharing ownership
// of the filesystem keeps it alive behind the raw pointers taken here.
FatDefrag::FatDefrag(std::shared_ptr<FatProprietaryFilesystem> filesystem)
    : filesystem_(std::move(filesystem)), clusterServer_(filesystem_->getGraph().clusterServer.get()),
      tableSet_(filesystem_->getGraph().tableSet.get()), classifier_(filesystem_->getGraph().classifier.get()),
      clusterStreams_(&filesystem_->getClusterStreamServer())
{
    Core::TraceScope scope(kClass, "ctor");
}

FatDefrag::~FatDefrag()
{
    Core::TraceScope scope(kClass, "dtor");
}

bool FatDefrag::getVolumeBitmap(FilesystemStatus& status, std::int64_t start, void* buffer, std::uint64_t bufferBytes,
                                std::int64_t& count, bool& complete)
{
    Core::TraceScope scope(kClass, "getVolumeBitmap");
    // The first two FAT entries describe no data cluster, so they are left out of the total.
    const auto total = static_cast<std::int64_t>(tableSet_->getEntryCount()) - 2;
    if (start < 0) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return false;
    }
    // A start past the end gives 0 remaining rather than a negative count.
    const std::int64_t remaining = std::max<std::int64_t>(0, total - start);
    // A null buffer asks just for the number of clusters left from start.
    if (buffer == nullptr) {
        count = remaining;
        return true;
    }
    return fatAdapterCall(status, false, [&] {
        // bufferBytes counts bitmap bytes alone, so the buffer needs 16 more for the header. It is
        // capped before the multiplication by 8 so that the product cannot overflow. With 100
        // clusters remaining and 8 bytes, n is 64 and the result is not complete.
        const std::int64_t n = std::min<std::int64_t>(
            remaining, static_cast<std::int64_t>(std::min<std::uint64_t>(bufferBytes, 1u << 28) * 8));
        auto* out = static_cast<std::uint8_t*>(buffer);
        store64(out, start);
        // The header gives all clusters remaining from start, even when fewer bits fit.
        store64(out + 8, remaining);
        std::uint8_t* bits = out + 16;
        // Free clusters need no further work after this; the loop sets bits for used ones. For n
        // of 100 it clears 13 bytes.
        std::memset(bits, 0, static_cast<std::size_t>((n + 7) / 8));
        // Run by run: a run of free entries, or of entries in any use.
        for (std::int64_t i = 0; i < n;) {
            const std::uint64_t cluster = static_cast<std::uint64_t>(start + i) + 2;
            const std::uint32_t value = tableSet_->getEntry(cluster);
            const auto left = static_cast<std::uint32_t>(std::min<std::int64_t>(n - i, 0xFFFFFFFF));
            // At least 1, so the loop moves on even if the run length comes back as 0.
            const std::uint32_t run = std::max<std::uint32_t>(1, tableSet_->getRunLength(cluster, 0, value == 0, left));
            if (value != 0)
                for (std::int64_t j = i; j < i + run; ++j)
                    bits[j / 8] = static_cast<std::uint8_t>(bits[j / 8] | (1u << (j % 8)));
            i += run;
        }
        count = n;
        complete = n == remaining;
        status.set(FilesystemStatus::fsOk);
        return true;
    });
}

// Writes a 32-bit extent count at offset 0, the first block at offset 8, then 16 bytes per extent:
// the block after its end, and its first cluster. The capacity counts extents, so the buffer needs
// 16 bytes plus 16 for each.
bool FatDefrag::getRetrievalPointers(FilesystemStatus& status, const StreamRef& stream, std::int64_t vcn, void* buffer,
                                     std::uint32_t capacity, bool& complete)
{
    Core::TraceScope scope(kClass, "getRetrievalPointers");
    if (buffer == nullptr || vcn < 0) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return false;
    }
    return fatAdapterCall(status, false, [&] {
        auto* out = static_cast<std::uint8_t*>(buffer);
        // The header is filled in first, so a stream without clusters, or a vcn past its end,
        // returns a valid answer of no extents.
        std::memset(out, 0, 16);
        store64(out + 8, vcn);
        complete = true;
        status.set(FilesystemStatus::fsOk);
        const ClusterSource source = sourceOf(stream);
        if (!source.blocks)
            return true;
        FatClusterChain& chain = *source.blocks->get()->getClusterChain();
        // The whole chain is needed, because the extent count and the final completeness test rest
        // on its full length.
        chain.populate(FatClusterChain::kWholeChain);
        const std::uint64_t length = chain.getKnownLength();
        if (static_cast<std::uint64_t>(vcn) >= length)
            return true;
        const std::size_t first = chain.findExtent(static_cast<std::uint64_t>(vcn));
        const std::size_t returned = std::min<std::size_t>(capacity, chain.getExtentCount() - first);
        Core::storeLittleEndian32(out, static_cast<std::uint32_t>(returned));
        // The start of the extent that holds vcn, which may lie before it: for vcn 5 in an extent
        // covering blocks 4 to 9, this stores 4.
        store64(out + 8, chain.getExtentStart(first));
        std::uint64_t next = 0;
        for (std::size_t i = 0; i < returned; ++i) {
            next = std::uint64_t{chain.getExtentStart(first + i)} + chain.getExtentLength(first + i);
            store64(out + 16 + 16 * i, static_cast<std::int64_t>(next));
            store64(out + 24 + 16 * i, chain.getExtentFirstCluster(first + i));
        }
        // True once the last extent returned reaches the end of the chain. With capacity 0, next
        // stays 0 and the answer is incomplete.
        complete = next == length;
        return true;
    });
}

bool FatDefrag::moveFileData(FilesystemStatus& status, const StreamRef& stream, std::int64_t vcn, std::int64_t target,
                             std::uint32_t count, bool dataAlreadyCopied)
{
    Core::TraceScope scope(kClass, "moveFileData");
    return fatAdapterCall(status, false, [&] {
        const ClusterSource source = sourceOf(stream);
        // Nothing that names the first cluster could follow the root's move.
        if (!source.blocks || vcn < 0 || target < 0 || count == 0 || (vcn == 0 && !source.entry)) {
            status.set(FilesystemStatus::fsInvalidArgument);
            return false;
        }
        FatDirectoryStream& blocks = *source.blocks->get();
        FatClusterChain& chain = *blocks.getClusterChain();
        const auto v = static_cast<std::uint64_t>(vcn);
        chain.populate(v + count);
        // The whole range must lie in the chain: 3 clusters from block 4 of a 6-block chain need 7
        // and are refused.
        if (v + count > chain.getKnownLength()) {
            status.set(FilesystemStatus::fsInvalidArgument);
            return false;
        }
        // Target 0 is cluster 2. With 100 data clusters, target 98 becomes cluster 100, where a
        // count of 2 still fits (100 and 101) and a count of 3 is refused.
        const auto t = static_cast<std::uint64_t>(target) + 2;
        bool inPlace = true;
        for (std::uint32_t i = 0; i < count && inPlace; ++i)
            inPlace = chain.getClusterAt(v + i) == t + i;
        if (inPlace)
            return true;
        // The target is free clusters of the data area: never the source,
        // never another file's.
        if (t + count > std::uint64_t{classifier_->getDataClusterCount()} + 2 ||
            tableSet_->getRunLength(t, 0, true, count) < count) {
            status.set(FilesystemStatus::fsInvalidArgument);
            return false;
        }
        FatReadOnlyEnforcer::check(filesystem_->getGraph().readOnly->flag());
        // Read before the chain changes, since the re-keying below needs the old number.
        const std::uint32_t old = chain.getClusterAt(0);
        const auto newFirst = static_cast<std::uint32_t>(t);
        // A moved directory stays open under its old number until re-keyed.
        CountedPtr<FatDirectoryProxy> held;
        if (source.directory && v == 0)
            held = filesystem_->getDirectoryServer().getDirectory(old);

        if (!dataAlreadyCopied) {
            const std::int64_t clusterBytes = clusterServer_->getBytesPerCluster();
            auto& memory = findFilesystemService<Hal::ManagedLargeMemoryAllocationFactory>();
            // The buffer is asked to hold at least one whole cluster, so that each pass can make
            // progress.
            const std::shared_ptr<Hal::LargeMemoryAllocation> copy =
                memory.allocateLargeMemoryBuffer(std::max(kCopyBytes, clusterBytes), clusterBytes,
                                                 Core::SourceLocation("src/Filesystem/FatDefrag", 262));
            if (!copy) {
                status.set(FilesystemStatus::fsInsufficientResource);
                return false;
            }
            // With 4096-byte clusters a 65536-byte buffer takes 16 at a time, so 40 clusters go in
            // passes of 16, 16 and 8.
            const auto per = static_cast<std::uint32_t>(copy->getSize() / static_cast<std::uint64_t>(clusterBytes));
            for (std::uint32_t done = 0; done < count;) {
                const std::uint32_t n = std::min(per, count - done);
                // Reads go through the chain, which must still name the old clusters; writes go
                // straight to the target clusters, which it does not contain yet.
                if (blocks.readAt(static_cast<std::uint32_t>(v + done), copy->getBuffer(), n, true) != n)
                    raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData, "Clusters to move past the chain");
                clusterServer_->write(t + done, n, copy->getBuffer(), true, false);
                done += n;
            }
        }
        // Comes after the copy: if a read or write throws before this, the chain and the entry
        // still name the old clusters.
        chain.moveClusters(v, newFirst, count);
        // The entry and the server keys hold just the first cluster, so a move further along the
        // chain leaves them alone. The check at the top made sure that an entry exists here.
        if (v == 0) {
            FatDirectoryEntry& entry = *source.entry->get();
            entry.setFirstCluster(newFirst);
            entry.flush();
            clusterStreams_->streamMoved(old, newFirst);
            if (source.directory) {
                filesystem_->getDirectoryServer().directoryMoved(old, newFirst);
                filesystem_->getEntryStreamServer().streamMoved(old, newFirst);
                filesystem_->getEntryServer().directoryMoved(old, newFirst);
                // Takes the new number, so it follows the calls that tell the servers of the move.
                filesystem_->updateDotEntries(newFirst);
            }
        }
        status.set(FilesystemStatus::fsOk);
        return true;
    });
}

// Counted in sectors from the start of the data area, and 0 when the root has no cluster. With 8
// sectors per cluster, root cluster 5 and one root cluster, the end is 8 * (3 + 1) = 32.
std::uint64_t FatDefrag::getRootDirectoryEnd()
{
    Core::TraceScope scope(kClass, "getRootDirectoryEnd");
    const FatVolumeGraph& graph = filesystem_->getGraph();
    if (graph.rootCluster == 0)
        return 0;
    return std::uint64_t{graph.bpb.getSectorsPerCluster()} *
           (graph.rootCluster - 2 + filesystem_->getRootDirectoryClusterCount());
}

} // namespace Tovra::Filesystem
