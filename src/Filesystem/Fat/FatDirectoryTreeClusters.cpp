/*
 * Walks the directory tree with a list of folders still to read instead of recursion. The loop
 * takes a folder from the end of the list and traverses its entries; the collector adds the first
 * clusters it finds to the result and puts subfolders back on the same list. The walk ends when
 * the list is empty.
 */
#include "Filesystem/Fat/FatDirectoryTreeClusters.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatDirectoryEntryStream.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamServer.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamTraverser.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatEntryClassifier.h"
#include "Filesystem/Fat/XFatError.h"

#include <set>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatDirectoryTreeClusters";

// Collects the first clusters one folder's entries name, and its subfolders.
class Collector : public FatDirectoryEntryStreamTraverser {
public:
    // Holds references only: the classifier and both vectors must outlive the collector.
    Collector(const FatEntryClassifier& classifier, std::vector<std::uint32_t>& named,
              std::vector<std::uint32_t>& folders)
        : classifier_(classifier), named_(named), folders_(folders)
    {
    }

    void fileFound(const StreamHandle& stream, std::uint64_t index, std::uint32_t) override
    {
        take(stream->get()->getEntry(index), false);
    }
    void directoryFound(const StreamHandle& stream, std::uint64_t index, std::uint32_t) override
    {
        take(stream->get()->getEntry(index), true);
    }

private:
    void take(const std::uint8_t* record, bool folder)
    {
        // "." and ".." name this folder and its parent, named elsewhere.
        if (record[0] == '.')
            return;
        const std::uint32_t first = FatDirectoryRecordView(record).getFirstCluster();
        // An empty file has first cluster 0, which classifies as Free and is dropped here. Numbers
        // outside the volume are dropped too, so a damaged entry cannot send the walk to a cluster
        // that does not exist.
        if (!classifier_.isLink(first))
            return;
        // Duplicates are kept: a cluster named by two entries appears twice in the result.
        named_.push_back(first);
        if (folder)
            folders_.push_back(first);
    }

    const FatEntryClassifier& classifier_;
    std::vector<std::uint32_t>& named_;
    std::vector<std::uint32_t>& folders_;
};

} // namespace

FatDirectoryTreeClusters::FatDirectoryTreeClusters(FatDirectoryEntryStreamServer& entryStreams,
                                                   const FatEntryClassifier& classifier, std::uint32_t rootCluster)
    : entryStreams_(&entryStreams), classifier_(&classifier), rootCluster_(rootCluster)
{
}

std::vector<std::uint32_t> FatDirectoryTreeClusters::getNamedClusters()
{
    Core::TraceScope scope(kClass, "getNamedClusters");
    std::vector<std::uint32_t> named;
    // The root goes on the work list only, so it is not in the result unless some entry names it.
    // It also skips the link test, which would reject a root of 0.
    std::vector<std::uint32_t> folders{rootCluster_};
    // A folder reached twice (a damaged tree) is read once.
    std::set<std::uint32_t> seen;
    Collector collector(*classifier_, named, folders);
    while (!folders.empty()) {
        // Copied before the pop, since the collector may push to this vector and move its storage.
        const std::uint32_t folder = folders.back();
        folders.pop_back();
        if (!seen.insert(folder).second)
            continue;
        // Caught inside the loop, so one damaged folder does not stop the others from being read.
        // Exceptions other than XFatError still leave the method.
        try {
            collector.traverse(entryStreams_->getStream(folder), 0, false);
        } catch (const XFatError&) {
            // Its records are damaged: what it names cannot be told.
        }
    }
    return named;
}

} // namespace Tovra::Filesystem
