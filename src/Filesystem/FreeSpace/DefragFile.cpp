#include "Filesystem/FreeSpace/DefragFile.h"

#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Status/ErrorFilesystemError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSourceUnit = "Filesystem/DefragFile";
constexpr std::size_t kRunsPerCall = 512;
constexpr std::size_t kBitmapBytes = 4096;
constexpr std::size_t kBitmapHeader = 16;
// Tries with later clock values when a placeholder name is taken.
constexpr int kNameAttempts = 4096;

bool overlaps(const ClusterExtent& a, const ClusterExtent& b)
{
    return a.lcn < b.end() && b.lcn < a.end();
}

std::int64_t read64(const std::uint8_t* at)
{
    std::int64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

DefragFile::DefragFile(LfoFilesystemRef filesystem, LfoFilesystemDefragRef defragmenter, std::u16string name)
    : mFilesystem(std::move(filesystem)), mDefragmenter(std::move(defragmenter)), mName(std::move(name))
{
}

DefragFile::~DefragFile() = default;

std::u16string DefragFile::placeholderName(std::time_t clock)
{
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(clock));
    std::string text = std::string("TOV") + hex;
    if (text.size() > 8)
        text.resize(8);
    text += ".DAT";
    std::u16string name(text.begin(), text.end());
    ExtLib::ucs2ToUpperInPlace(name);
    return name;
}

std::u16string DefragFile::uniqueName(const LfoDirectoryEntryRef& root)
{
    std::time_t clock = std::time(nullptr);
    std::u16string name = placeholderName(clock);
    // Two regions made within one second would get one name: a later value
    // is taken until no file of that name exists.
    for (int attempt = 0; attempt < kNameAttempts && root->find(name); ++attempt)
        name = placeholderName(++clock);
    return name;
}

std::vector<ClusterExtent> DefragFile::freePieces(const ClusterExtent& run, const std::vector<ClusterExtent>& avoid,
                                                  const std::optional<ClusterExtent>& reserved)
{
    // Every avoided extent and the reserved zone are cut from the run
    // together, so no piece reaches into any of them.
    std::vector<ClusterExtent> cuts = avoid;
    if (reserved)
        cuts.push_back(*reserved);
    std::sort(cuts.begin(), cuts.end(), [](const ClusterExtent& a, const ClusterExtent& b) { return a.lcn < b.lcn; });
    std::vector<ClusterExtent> pieces;
    std::int64_t start = run.lcn;
    for (const auto& cut : cuts) {
        if (cut.length <= 0 || !overlaps(cut, {0, start, run.end() - start}))
            continue;
        if (cut.lcn > start)
            pieces.push_back({0, start, cut.lcn - start});
        start = std::max(start, cut.end());
        if (start >= run.end())
            break;
    }
    if (start < run.end())
        pieces.push_back({0, start, run.end() - start});
    return pieces;
}

bool DefragFile::findFreeRun(std::int64_t minimum, const std::vector<ClusterExtent>& avoid, ClusterExtent& run)
{
    std::optional<ClusterExtent> reserved;
    std::int64_t reservedFirst = 0, reservedCount = 0;
    if (mDefragmenter->getReserved(reservedFirst, reservedCount))
        reserved = ClusterExtent{0, reservedFirst, reservedCount};
    const auto total = static_cast<std::int64_t>(mDefragmenter->getTotalClusters());

    auto fit = [&](std::int64_t first, std::int64_t end) {
        for (const auto& piece : freePieces({0, first, end - first}, avoid, reserved)) {
            if (piece.length >= minimum) {
                run = piece;
                return true;
            }
        }
        return false;
    };

    std::vector<std::uint8_t> buffer(kBitmapHeader + kBitmapBytes + 8);
    std::int64_t open = -1;
    for (std::int64_t window = 0; window < total; window += static_cast<std::int64_t>(kBitmapBytes * 8)) {
        FilesystemStatus status;
        std::int64_t count = 0;
        bool complete = false;
        if (!mDefragmenter->getVolumeBitmap(status, window, buffer.data(), kBitmapBytes, count, complete))
            return false;
        count = std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(kBitmapBytes * 8));
        const std::uint8_t* bits = buffer.data() + kBitmapHeader;
        for (std::int64_t i = 0; i < count; ++i) {
            const bool used = (bits[i / 8] >> (i % 8)) & 1;
            if (!used && open < 0) {
                open = window + i;
            } else if (used && open >= 0) {
                const std::int64_t first = open;
                open = -1;
                if (fit(first, window + i))
                    return true;
            }
        }
        if (complete)
            break;
    }
    return open >= 0 && fit(open, total);
}

std::vector<ClusterExtent> DefragFile::collectExtents(const LfoStreamRef& stream, bool merge)
{
    std::vector<ClusterExtent> extents;
    std::vector<std::uint8_t> buffer(16 + 16 * kRunsPerCall);
    std::int64_t vcn = 0;
    for (;;) {
        FilesystemStatus status;
        bool complete = false;
        if (!mDefragmenter->getRetrievalPointers(status, stream, vcn, buffer.data(), kRunsPerCall, complete))
            throw ExtLib::XFileIoError(Core::SourceLocation(kSourceUnit, __LINE__), stream->getName(),
                                       std::make_shared<ErrorFilesystemError>(status));
        std::uint32_t runs = 0;
        std::memcpy(&runs, buffer.data(), sizeof runs);
        if (runs == 0)
            break;
        runs = std::min<std::uint32_t>(runs, kRunsPerCall);
        vcn = read64(buffer.data() + 8);
        const std::size_t firstOfCall = extents.size();
        for (std::uint32_t i = 0; i < runs; ++i) {
            const std::int64_t next = read64(buffer.data() + 16 + i * 16);
            const std::int64_t lcn = read64(buffer.data() + 24 + i * 16);
            if (lcn != std::numeric_limits<std::int64_t>::max() && next > vcn) {
                if (merge && extents.size() > firstOfCall && extents.back().end() == lcn)
                    extents.back().length += next - vcn;
                else
                    extents.push_back({vcn, lcn, next - vcn});
            }
            vcn = next;
        }
        if (complete)
            break;
    }
    return extents;
}

bool DefragFile::moveClusters(const LfoStreamRef& stream, std::int64_t vcn, std::int64_t lcn, std::int64_t count)
{
    std::int64_t currentVcn = vcn, currentLcn = lcn, remaining = count;
    while (remaining > 0) {
        const auto chunk = static_cast<std::uint32_t>(
            std::min<std::int64_t>(remaining, std::numeric_limits<std::uint32_t>::max()));
        FilesystemStatus status;
        if (!mDefragmenter->moveFileData(status, stream, currentVcn, currentLcn, chunk, false))
            return false;
        if (!status.ok())
            break;
        currentVcn += chunk;
        currentLcn += chunk;
        remaining -= chunk;
    }
    std::int64_t position = 0;
    for (const auto& extent : collectExtents(stream, true)) {
        if (position + extent.length > vcn)
            return extent.lcn + vcn - position == lcn && position + extent.length - vcn >= count;
        position += extent.length;
    }
    return false;
}

bool DefragFile::moveOut(const LfoStreamRef& stream, const std::vector<ClusterExtent>& clipped,
                         const std::vector<ClusterExtent>& avoid)
{
    for (const auto& extent : clipped) {
        std::int64_t vcn = extent.vcn;
        std::int64_t remaining = extent.length;
        while (remaining >= 1) {
            ClusterExtent run;
            if (!findFreeRun(1, avoid, run))
                return false;
            const std::int64_t count = std::min(remaining, run.length);
            if (!moveClusters(stream, vcn, run.lcn, count))
                return false;
            vcn += count;
            remaining -= count;
        }
    }
    return true;
}

bool DefragFile::relocateStream(const LfoDirectoryEntryRef& entry, const StreamId& id, const ClusterExtent& target,
                                const std::vector<ClusterExtent>& avoid)
{
    LfoStreamRef stream = entry->openStream(id, lfoAttributesOnly, lfoShareRead, 0);
    if (!stream)
        return true;
    std::vector<ClusterExtent> clipped;
    for (ClusterExtent extent : collectExtents(stream, false)) {
        if (!overlaps(extent, target))
            continue;
        if (extent.lcn < target.lcn) {
            const std::int64_t cut = target.lcn - extent.lcn;
            extent.vcn += cut;
            extent.lcn += cut;
            extent.length -= cut;
        }
        if (extent.end() > target.end())
            extent.length = target.end() - extent.lcn;
        clipped.push_back(extent);
    }
    return clipped.empty() || moveOut(stream, clipped, avoid);
}

bool DefragFile::clearDirectory(const LfoDirectoryEntryRef& directory, const ClusterExtent& target,
                                const std::vector<ClusterExtent>& avoid)
{
    LfoDirectoryIteratorRef iterator;
    try {
        iterator = directory->getIterator(u"*");
    } catch (const ExtLib::XFileOpenError&) {
        return true;
    }
    if (!iterator)
        return true;
    while (!iterator->atEnd()) {
        LfoDirectoryEntryRef entry = iterator->get();
        const std::uint32_t streams = entry->getStreamCount();
        for (std::uint32_t i = 0; i < streams; ++i)
            if (!relocateStream(entry, entry->getStreamIdByIndex(i), target, avoid))
                return false;
        if (entry->isDirectory() && !clearDirectory(entry, target, avoid))
            return false;
        iterator->positionAtNext();
    }
    return true;
}

bool DefragFile::makeSpace(const ClusterExtent& target, const std::vector<ClusterExtent>& excluded,
                           std::uint32_t sectorsPerCluster, std::u16string& name, std::uint16_t bytesPerSector)
{
    Core::TraceScope scope("DefragFile", "makeSpace");
    if (sectorsPerCluster == 0)
        sectorsPerCluster = 1;
    std::vector<ClusterExtent> avoid = excluded;
    avoid.push_back(target);
    LfoDirectoryEntryRef root = mFilesystem->getRootDirectory();
    if (!clearDirectory(root, target, avoid))
        return false;

    mName = uniqueName(root);
    const auto rootEnd = static_cast<std::int64_t>(mDefragmenter->getRootDirectoryEnd() / sectorsPerCluster);
    // A FAT32 root directory at the start of the region stays where it is:
    // the placeholder begins after it.
    const std::int64_t shift = rootEnd > target.lcn ? rootEnd - target.lcn : 0;
    const ClusterExtentList extents{{target.lcn + shift, target.length - shift}};
    const std::int64_t length =
        static_cast<std::int64_t>(bytesPerSector) * target.length * static_cast<std::int64_t>(sectorsPerCluster);
    try {
        if (!root->createChildFileInPlace(mName, extents, length))
            return false;
    } catch (const ExtLib::XFileOpenError&) {
        return false;
    }
    name = mName;
    return true;
}

} // namespace Tovra::Filesystem
