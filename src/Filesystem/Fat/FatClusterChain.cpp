/*
 * Holds a cluster chain as extents in logical order and applies each change to both the FAT and
 * that list. A loaded chain starts with one known cluster, and populate follows the links as far
 * as a caller needs. The changing methods check the read-only flag first, then load the chain:
 * whole for lengthen, shorten and freeClusterChain, and just past the moved range for
 * moveClusters. Before clusters are given up, firstSharedIndex finds where another file's claim
 * begins, and nothing from there on is freed. The table, free-cluster server and classifier are
 * held by reference and must outlive the chain.
 */
#include "Filesystem/Fat/FatClusterChain.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatClusterChain";

} // namespace

FatClusterChain::FatClusterChain(FatTableSet& tableSet, FatFreeClusterServer& freeClusters,
                                 const FatEntryClassifier& classifier, const std::uint8_t* readOnly,
                                 const std::vector<FatClusterRun>& runs, FatNamedClusters* named)
    : tableSet_(tableSet), freeClusters_(freeClusters), classifier_(classifier), readOnly_(readOnly), named_(named)
{
    Core::TraceScope scope(kClass, "create ctor");
    std::uint64_t start = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // Runs count from the start of the data area, while the FAT counts its first data cluster
        // as 2.
        const std::uint32_t first = runs[r].first + 2;
        const std::uint64_t count = runs[r].count;
        // A count of 0 is refused first, since first + count - 1 would then name the cluster
        // before the run.
        if (count == 0 || !classifier_.isLink(first) ||
            !classifier_.isLink(static_cast<std::uint32_t>(first + count - 1)))
            raiseFatError(TOVRA_HERE, FilesystemStatus::fsInvalidArgument, "Cluster run outside the data area");
        // Each run ends in a link to the next one. Runs {0, 3} and {10, 2} give 2, 3, 4, 12, 13
        // and the end marker, held as extents starting at index 0 and 3.
        const std::uint32_t next = r + 1 < runs.size() ? runs[r + 1].first + 2 : classifier_.getEndOfChainMarker();
        linkRun(first, count, next);
        extents_.push_back({start, count, first});
        start += count;
    }
    complete_ = true;
}

FatClusterChain::FatClusterChain(FatTableSet& tableSet, FatFreeClusterServer& freeClusters,
                                 const FatEntryClassifier& classifier, const std::uint8_t* readOnly,
                                 std::uint32_t firstCluster, FatNamedClusters* named)
    : tableSet_(tableSet), freeClusters_(freeClusters), classifier_(classifier), readOnly_(readOnly), named_(named)
{
    Core::TraceScope scope(kClass, "load ctor");
    if (!classifier_.isLink(firstCluster))
        raiseBadChain();
    // complete_ stays false even for a chain of one cluster; populate finds the end when it reads
    // that cluster's entry.
    extents_.push_back({0, 1, firstCluster});
}

void FatClusterChain::raiseBadChain() const
{
    raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData, "Bad cluster chain");
}

void FatClusterChain::linkRun(std::uint32_t first, std::uint64_t count, std::uint32_t next)
{
    // With first 10, count 3 and next 20 the entries become 10 to 11, 11 to 12 and 12 to 20. count
    // must be at least 1, as the store after the loop writes entry first + count - 1.
    for (std::uint64_t j = 0; j + 1 < count; ++j)
        tableSet_.setEntry(first + j, static_cast<std::uint32_t>(first + j + 1));
    tableSet_.setEntry(first + count - 1, next);
}

std::uint64_t FatClusterChain::getKnownLength() const
{
    // Extents follow one another without gaps in logical index, so the last one alone gives the
    // length.
    const Extent& last = extents_.back();
    return last.start + last.length;
}

void FatClusterChain::append(std::uint32_t cluster)
{
    Extent& last = extents_.back();
    // After an extent of clusters 5 to 7, cluster 8 makes it longer, while cluster 20 opens a new
    // extent at the next logical index.
    if (std::uint64_t{cluster} == last.first + last.length)
        ++last.length;
    else
        extents_.push_back({last.start + last.length, 1, cluster});
}

void FatClusterChain::populate(std::uint64_t length)
{
    // No chain holds more clusters than the volume: a longer walk is a cycle.
    const std::uint64_t limit = classifier_.getDataClusterCount();
    // kWholeChain is simply a length meant to be out of reach, so the walk goes on until the end
    // marker. The last extent is fetched anew in each round because append may reallocate the
    // vector.
    while (!complete_ && getKnownLength() < length) {
        const Extent& last = extents_.back();
        const std::uint32_t value = tableSet_.getEntry(last.first + last.length - 1);
        switch (classifier_.classify(value)) {
        case Link:
            // Tested only when a further link turns up, so a chain that fills the whole volume and
            // then ends is accepted.
            if (getKnownLength() >= limit)
                raiseBadChain();
            append(value);
            break;
        case EndOfChain:
            complete_ = true;
            break;
        default:
            raiseBadChain();
        }
    }
}

std::size_t FatClusterChain::findExtent(std::uint64_t index) const
{
    // Finds the first extent that starts after the index and steps back one. With starts 0, 3 and
    // 7, index 5 stops at 7 and gives extent 1. An index past the end gives the last extent, so
    // callers check the range.
    const auto at = std::upper_bound(extents_.begin(), extents_.end(), index,
                                     [](std::uint64_t i, const Extent& e) { return i < e.start; });
    return static_cast<std::size_t>(at - extents_.begin()) - 1;
}

std::uint32_t FatClusterChain::getClusterAt(std::uint64_t index, std::uint64_t* remaining) const
{
    // Nothing is loaded here: the caller must have populated the chain past this index.
    if (index >= getKnownLength())
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsInvalidArgument, "Cluster index past the chain");
    const Extent& e = extents_[findExtent(index)];
    // Counts the cluster at index too: in an extent with start 3, length 4 and first cluster 20,
    // index 5 is cluster 22 with 2 remaining.
    if (remaining != nullptr)
        *remaining = e.start + e.length - index;
    return static_cast<std::uint32_t>(e.first + (index - e.start));
}

void FatClusterChain::lengthen(std::uint64_t length)
{
    Core::TraceScope scope(kClass, "lengthen");
    FatReadOnlyEnforcer::check(readOnly_);
    // New clusters are linked behind the real last one, so the end must be known first.
    populate(kWholeChain);
    while (getKnownLength() < length) {
        const std::uint64_t wanted = std::min<std::uint64_t>(length - getKnownLength(), 0xFFFFFFFF);
        std::uint32_t found = 0;
        const std::uint32_t first = freeClusters_.getFreeClusters(static_cast<std::uint32_t>(wanted), found);
        // One request may yield fewer clusters than wanted, hence the loop. When none are left,
        // those already added stay in the chain.
        if (found == 0)
            return;
        const Extent& last = extents_.back();
        const std::uint32_t oldLast = static_cast<std::uint32_t>(last.first + last.length - 1);
        // The new run is whole before the chain points at it.
        linkRun(first, found, classifier_.getEndOfChainMarker());
        tableSet_.setEntry(oldLast, first);
        if (std::uint64_t{first} == last.first + last.length)
            extents_.back().length += found;
        else
            extents_.push_back({getKnownLength(), found, first});
    }
}

// Reads the whole FAT, so it is costly, and needs a fully populated chain to see every link. In a
// chain 5, 6, 9, if entry 30 also holds 6, the index of 6 is 1 but its own predecessor is 5, so
// the result is 1.
std::uint64_t FatClusterChain::firstSharedIndex()
{
    struct Span {
        std::uint32_t first;
        std::uint64_t length;
        std::uint64_t start;
    };
    std::vector<Span> spans;
    for (const Extent& e : extents_)
        spans.push_back({e.first, e.length, e.start});
    // extents_ is in logical order; the search by cluster number needs its own order.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    const std::uint64_t none = getKnownLength();
    // The logical index of a cluster in the chain; none when it is not in it.
    const auto indexOf = [&spans, none](std::uint32_t cluster) {
        const auto at = std::upper_bound(spans.begin(), spans.end(), cluster,
                                         [](std::uint32_t v, const Span& s) { return v < s.first; });
        // The cluster lies below the lowest span or in the gap after the span before it.
        if (at == spans.begin() || cluster >= (at - 1)->first + (at - 1)->length)
            return none;
        return (at - 1)->start + (cluster - (at - 1)->first);
    };
    std::uint64_t shared = none;
    const std::uint64_t entries = tableSet_.getEntryCount();
    // Entries 0 and 1 belong to no data cluster.
    for (std::uint64_t entry = 2; entry < entries; ++entry) {
        const std::uint32_t value = tableSet_.getEntry(entry);
        if (!classifier_.isLink(value))
            continue;
        const std::uint64_t index = indexOf(value);
        if (index == none)
            continue;
        // Nothing within a chain may point at its first cluster, so a link to index 0 counts
        // whoever holds it. For later ones only the link from the preceding cluster is the chain's
        // own.
        if (index == 0 || getClusterAt(index - 1) != entry)
            shared = std::min(shared, index);
    }
    // A cluster past the first that a directory entry names is another
    // file's start: the chain runs into that file.
    if (named_ != nullptr && none > 1)
        for (const std::uint32_t cluster : named_->getNamedClusters()) {
            const std::uint64_t index = indexOf(cluster);
            // Index 0 is left out because the chain's own directory entry names it.
            if (index != 0 && index != none)
                shared = std::min(shared, index);
        }
    return shared;
}

void FatClusterChain::shorten(std::uint64_t length)
{
    Core::TraceScope scope(kClass, "shorten");
    FatReadOnlyEnforcer::check(readOnly_);
    populate(kWholeChain);
    // Length 0 changes nothing; a whole chain is released through freeClusterChain.
    if (length == 0 || getKnownLength() <= length)
        return;
    const std::uint64_t shared = firstSharedIndex();
    // The shared cluster lies in the part to be kept, so the call fails while the table is still
    // untouched.
    if (shared < length)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData, "Cross-linked cluster chain");
    const std::uint32_t endOfChain = classifier_.getEndOfChainMarker();
    if (shared < getKnownLength()) {
        // The tail another chain links stays whole with it: this chain ends
        // before it, and only its own clusters are walked back.
        tableSet_.setEntry(getClusterAt(shared - 1), endOfChain);
        // shared is at least length here, and length at least 1, so shared - 1 is a valid index.
        const std::size_t keep = findExtent(shared - 1);
        extents_.resize(keep + 1);
        extents_.back().length = shared - extents_.back().start;
    }
    // Works from the tail, one cluster at a time. The new end is marked before the dropped cluster
    // is freed, so the chain does not lead into a free cluster.
    while (getKnownLength() > length) {
        Extent& last = extents_.back();
        const std::uint32_t dropped = static_cast<std::uint32_t>(last.first + last.length - 1);
        if (last.length > 1) {
            tableSet_.setEntry(dropped - 1, endOfChain);
            --last.length;
        } else {
            // An extent before this one exists: the known length is above length, hence at least
            // 2, and the last extent holds just one cluster.
            const Extent& previous = extents_[extents_.size() - 2];
            tableSet_.setEntry(static_cast<std::uint32_t>(previous.first + previous.length - 1), endOfChain);
            extents_.pop_back();
        }
        freeClusters_.setClustersFree(dropped, 1);
    }
}

void FatClusterChain::freeClusterChain()
{
    Core::TraceScope scope(kClass, "freeClusterChain");
    FatReadOnlyEnforcer::check(readOnly_);
    // The whole chain is walked first, so a damaged one fails before any change.
    populate(kWholeChain);
    std::uint64_t owned = firstSharedIndex();
    for (const Extent& e : extents_) {
        if (owned <= e.start)
            break;
        // Cuts the extent in which the foreign part begins: with extents of 3 and 4 clusters and
        // owned 5, 3 and then 2 are freed. extents_ is left as it was and so still lists the freed
        // clusters.
        const std::uint64_t count = std::min(e.length, owned - e.start);
        freeClusters_.setClustersFree(e.first, static_cast<std::uint32_t>(count));
    }
}

// Relinks only; the cluster contents are not copied here. The new run must not overlap the old
// clusters, whose entries are zeroed after the new links are written. With start 0 the chain gets
// a new first cluster, which the caller must record wherever the old one is named.
void FatClusterChain::moveClusters(std::uint64_t start, std::uint32_t newFirst, std::uint64_t count)
{
    Core::TraceScope scope(kClass, "moveClusters");
    FatReadOnlyEnforcer::check(readOnly_);
    // One cluster beyond the range is loaded to learn whether the chain goes on after it.
    populate(start + count + 1);
    if (count == 0 || start + count > getKnownLength())
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsInvalidArgument, "Clusters to move past the chain");
    const bool goesOn = start + count < getKnownLength();
    // The new run is joined to the rest before the predecessor is turned to it, and the old
    // entries are cleared last. getClusterAt still answers from the old extents throughout.
    linkRun(newFirst, count, goesOn ? getClusterAt(start + count) : classifier_.getEndOfChainMarker());
    if (start > 0)
        tableSet_.setEntry(getClusterAt(start - 1), newFirst);
    for (std::uint64_t i = start; i < start + count; ++i)
        tableSet_.setEntry(getClusterAt(i), 0);

    std::vector<Extent> rebuilt;
    auto add = [&rebuilt](Extent e) {
        if (e.length == 0)
            return;
        if (!rebuilt.empty() && std::uint64_t{rebuilt.back().first} + rebuilt.back().length == e.first &&
            rebuilt.back().start + rebuilt.back().length == e.start)
            rebuilt.back().length += e.length;
        else
            rebuilt.push_back(e);
    };
    const std::uint64_t end = start + count;
    // Splits each extent around the moved range. Moving 4 clusters from index 3 to cluster 50 in
    // {0, 10, 100} gives {0, 3, 100}, {3, 4, 50} and {7, 3, 107}, written as start, length, first.
    for (const Extent& e : extents_) {
        const std::uint64_t eEnd = e.start + e.length;
        if (e.start < start)
            add({e.start, std::min(eEnd, start) - e.start, e.first});
        // Only the extent that contains start meets this, so the new run is added once even if the
        // range spans several extents.
        if (e.start <= start && start < eEnd)
            add({start, count, newFirst});
        if (eEnd > end) {
            const std::uint64_t from = std::max(e.start, end);
            add({from, eEnd - from, static_cast<std::uint32_t>(e.first + (from - e.start))});
        }
    }
    extents_ = std::move(rebuilt);
}

} // namespace Tovra::Filesystem
