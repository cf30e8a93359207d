#include "Disk/Snapshot/UniversalVolumeMatching.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/Volume/NativeVolumeManager.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kMatching = "UniversalVolumeMatching";

BlockDeviceRef deviceOf(const PartitionNodePtr& volume)
{
    return volume ? volume->getBlockDevice() : nullptr;
}

CacheController* cacheController()
{
    return dynamic_cast<CacheController*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("CacheController"));
}

void erase(std::vector<PartitionNodePtr>& list, const PartitionNodePtr& volume)
{
    list.erase(std::remove(list.begin(), list.end(), volume), list.end());
}

bool hasExternalId(const DiskExtent& extent)
{
    return extent.drive != nullptr && extent.drive->hasExternalId();
}

// Pairs by the disks, first blocks and lengths of the extents.
class matchExtents : public directDiskMatchFunction {
public:
    void startmatchData() override
    {
        Core::TraceScope scope("matchExtents", "startmatchData");
        needsData_ = true;
    }

    MatchResult match(const PartitionNodePtr& osVolume, const PartitionNodePtr& candidate) override
    {
        Core::TraceScope scope("matchExtents", "match");
        if (!osVolume) {
            return MatchResult::undecided;
        }
        if (needsData_) {
            const BlockDeviceRef device = deviceOf(osVolume);
            extents_ = device ? device->getExtents() : std::vector<DiskExtent>();
            hasExtents_ = !extents_.empty();
            needsData_ = false;
        }
        if (!hasExtents_) {
            return MatchResult::undecided;
        }
        const BlockDeviceRef device = deviceOf(candidate);
        const std::vector<DiskExtent> theirs = device ? device->getExtents() : std::vector<DiskExtent>();
        if (theirs.size() != extents_.size()) {
            return MatchResult::noMatch;
        }
        for (const DiskExtent& ours : extents_) {
            if (!hasExternalId(ours)) {
                return MatchResult::noMatch;
            }
            bool found = false;
            for (const DiskExtent& other : theirs) {
                if (!hasExternalId(other)) {
                    return MatchResult::noMatch;
                }
                if (other.drive->getExternalId() == ours.drive->getExternalId() && other.start == ours.start &&
                    other.count == ours.count) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                return MatchResult::noMatch;
            }
        }
        return MatchResult::fullMatch;
    }

private:
    bool needsData_ = false;
    bool hasExtents_ = false;
    std::vector<DiskExtent> extents_;
};

} // namespace

// ---- match functions ------------------------------------------------------

directDiskMatchFunction::~directDiskMatchFunction() = default;

void directDiskMatchFunction::startmatchData() {}

void directDiskMatchFunction::endmatchData() {}

MatchResult matchOnBlockDeviceInformation::match(const PartitionNodePtr& osVolume, const PartitionNodePtr& candidate)
{
    Core::TraceScope scope("matchOnBlockDeviceInformation", "match");
    const BlockDeviceRef ours = deviceOf(osVolume);
    const BlockDeviceRef theirs = deviceOf(candidate);
    if (!ours || !theirs) {
        return MatchResult::undecided;
    }
    if (ours->getBytesPerBlock() != theirs->getBytesPerBlock() || ours->getBytesPerBlock() == 0) {
        return MatchResult::noMatch;
    }
    const std::uint64_t tolerance = 8192 / ours->getBytesPerBlock();
    const std::uint64_t a = ours->getBlockCount();
    const std::uint64_t b = theirs->getBlockCount();
    return (a > b ? a - b : b - a) > tolerance ? MatchResult::noMatch : MatchResult::undecided;
}

matchOnBlockCompare::matchOnBlockCompare(std::uint64_t firstBlock, std::uint64_t blockCount)
    : firstBlock_(firstBlock), blockCount_(blockCount)
{
    Core::TraceScope scope("matchOnBlockCompare", "constructor - normal");
}

matchOnBlockCompare::matchOnBlockCompare(std::uint16_t sliceIndex, std::uint16_t sliceCount, std::uint64_t blockCount)
    : split_(true), blockCount_(blockCount), sliceIndex_(sliceIndex), sliceCount_(sliceCount)
{
    Core::TraceScope scope("matchOnBlockCompare", "constructor - split");
}

void matchOnBlockCompare::startmatchData()
{
    Core::TraceScope scope("matchOnBlockCompare", "startmatchData");
    needsData_ = true;
}

MatchResult matchOnBlockCompare::match(const PartitionNodePtr& osVolume, const PartitionNodePtr& candidate)
{
    Core::TraceScope scope("matchOnBlockCompare", "match");
    if (!osVolume) {
        return MatchResult::undecided;
    }
    const BlockDeviceRef ours = deviceOf(osVolume);
    const BlockDeviceRef theirs = deviceOf(candidate);
    if (needsData_) {
        needsData_ = false;
        hasData_ = false;
        if (ours && theirs) {
            sampleBytes_ = blockCount_ * ours->getBytesPerBlock();
            osSample_.assign(sampleBytes_, 0);
            candidateSample_.assign(sampleBytes_, 0);
            if (split_) {
                const auto smaller = static_cast<std::int64_t>(std::min(theirs->getBlockCount(), ours->getBlockCount()));
                firstBlock_ = static_cast<std::uint64_t>(smaller - static_cast<std::int64_t>(blockCount_)) /
                              sliceCount_ * sliceIndex_;
            }
            try {
                ours->read(firstBlock_, blockCount_, osSample_.data());
                hasData_ = true;
            } catch (const XDiskError&) {
                hasData_ = false;
            }
        }
    }
    if (!hasData_ || !theirs) {
        return MatchResult::undecided;
    }
    // The sample buffer holds blocks of the system volume's size.
    if (theirs->getBytesPerBlock() != ours->getBytesPerBlock()) {
        return MatchResult::noMatch;
    }
    try {
        if (firstBlock_ + blockCount_ >= theirs->getBlockCount()) {
            return MatchResult::noMatch;
        }
        theirs->read(firstBlock_, blockCount_, candidateSample_.data());
    } catch (const XDiskError&) {
        return MatchResult::undecided;
    }
    return std::memcmp(osSample_.data(), candidateSample_.data(), sampleBytes_) == 0 ? MatchResult::partialMatch
                                                                                      : MatchResult::noMatch;
}

// ---- the matching ---------------------------------------------------------

UniversalVolumeMatching::UniversalVolumeMatching(VolumeContainerManager& containers,
                                                 const std::vector<PartitionNodePtr>& osVolumes)
{
    Core::TraceScope scope(kMatching, "ctor-diskload");
    getDirectDiskSet(containers);
    init(osVolumes);
}

UniversalVolumeMatching::UniversalVolumeMatching(const std::vector<PartitionNodePtr>& directVolumes,
                                                 const std::vector<PartitionNodePtr>& osVolumes)
    : directDiskSet_(directVolumes)
{
    Core::TraceScope scope(kMatching, "ctor-newvolumes");
    init(osVolumes);
}

UniversalVolumeMatching::~UniversalVolumeMatching()
{
    if (CacheController* caches = cacheController()) {
        for (const BlockDeviceRef& device : cachedDevices_) {
            caches->removeCache(device.get());
        }
    }
    cachedDevices_.clear();
}

void UniversalVolumeMatching::getDirectDiskSet(VolumeContainerManager& containers)
{
    Core::TraceScope scope(kMatching, "getDirectDiskSet");
    Core::TraceScope load(kMatching, "loadVolumeSet");
    for (const VolumeContainerPtr& container : containers.getVolumeContainers()) {
        const VolumeList volumes = container->getVolumes(-1);
        directDiskSet_.insert(directDiskSet_.end(), volumes.begin(), volumes.end());
    }
}

void UniversalVolumeMatching::init(const std::vector<PartitionNodePtr>& osVolumes)
{
    Core::TraceScope scope(kMatching, "init");
    for (const PartitionNodePtr& osVolume : osVolumes) {
        MatchRecord record;
        record.possibleMatched = directDiskSet_;
        record.osVolume = osVolume;
        records_.push_back(std::move(record));
    }
    for (const PartitionNodePtr& volume : directDiskSet_) {
        cache(volume);
    }
    for (const PartitionNodePtr& volume : osVolumes) {
        cache(volume);
    }
}

void UniversalVolumeMatching::cache(const PartitionNodePtr& volume)
{
    CacheController* caches = cacheController();
    const BlockDeviceRef device = deviceOf(volume);
    if (caches != nullptr && device && caches->setCache(device.get(), 1, -1)) {
        cachedDevices_.push_back(device);
    }
}

bool UniversalVolumeMatching::matchDirectoryToDirectDisk(directDiskMatchFunction& function)
{
    Core::TraceScope scope(kMatching, "matchDirectoryToDirectDisk");
    for (MatchRecord& record : records_) {
        function.startmatchData();
        if (record.state == State::unmatched) {
            tryCandidates(record, record.partialMatched, true, function);
        }
        if (record.state == State::unmatched) {
            tryCandidates(record, record.possibleMatched, false, function);
        }
        function.endmatchData();
    }
    return isCompletelyMatched();
}

void UniversalVolumeMatching::tryCandidates(MatchRecord& record, std::vector<PartitionNodePtr>& list,
                                            bool isPartialList, directDiskMatchFunction& function)
{
    std::size_t i = 0;
    while (i < list.size()) {
        const PartitionNodePtr candidate = list[i];
        switch (function.match(record.osVolume, candidate)) {
        case MatchResult::fullMatch:
            takeMatch(record, candidate);
            return;
        case MatchResult::partialMatch:
            if (isPartialList) {
                ++i;
            } else {
                record.partialMatched.push_back(candidate);
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        case MatchResult::undecided:
            ++i;
            break;
        case MatchResult::noMatch:
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
}

void UniversalVolumeMatching::takeMatch(MatchRecord& record, const PartitionNodePtr& volume)
{
    record.state = State::matched;
    record.fullyMatched = volume;
    record.partialMatched.clear();
    record.possibleMatched.clear();
    removeFromPartialAndPossibleMatched(volume);
    removeFromDirectDiskSet(volume);
}

bool UniversalVolumeMatching::isCompletelyMatched() const
{
    Core::TraceScope scope(kMatching, "isCompletelyMatched");
    return std::none_of(records_.begin(), records_.end(),
                        [](const MatchRecord& record) { return record.state == State::unmatched; });
}

void UniversalVolumeMatching::convertPartialMatchedToFullyMatched()
{
    Core::TraceScope scope(kMatching, "convertPartialMatchedToFullyMatched");
    for (MatchRecord& record : records_) {
        if (record.state != State::unmatched || record.partialMatched.size() != 1) {
            continue;
        }
        const PartitionNodePtr candidate = record.partialMatched.front();
        const bool claimed = std::any_of(records_.begin(), records_.end(), [&](const MatchRecord& other) {
            return &other != &record && other.state == State::unmatched &&
                   std::find(other.partialMatched.begin(), other.partialMatched.end(), candidate) !=
                       other.partialMatched.end();
        });
        if (claimed) {
            continue;
        }
        record.state = State::matched;
        record.fullyMatched = candidate;
        record.partialMatched.clear();
        record.possibleMatched.clear();
        removeFromDirectDiskSet(candidate);
    }
}

UniversalVolumeSet UniversalVolumeMatching::generateMatchedSet() const
{
    Core::TraceScope scope(kMatching, "generateMatchedSet");
    UniversalVolumeSet set;
    for (const MatchRecord& record : records_) {
        set.push_back({record.state == State::matched ? record.fullyMatched : nullptr, record.osVolume});
    }
    for (const PartitionNodePtr& volume : directDiskSet_) {
        set.push_back({volume, nullptr});
    }
    return set;
}

void UniversalVolumeMatching::removeFromDirectDiskSet(const PartitionNodePtr& volume)
{
    Core::TraceScope scope(kMatching, "removeFromDirectDiskSet");
    erase(directDiskSet_, volume);
}

void UniversalVolumeMatching::removeFromPartialAndPossibleMatched(const PartitionNodePtr& volume)
{
    Core::TraceScope scope(kMatching, "removeFromPartialAndPossibleMatched");
    for (MatchRecord& record : records_) {
        if (record.state == State::unmatched) {
            erase(record.partialMatched, volume);
            erase(record.possibleMatched, volume);
        }
    }
}

// ---- the entry ------------------------------------------------------------

UniversalVolumeMatchingNt::UniversalVolumeMatchingNt()
{
    Core::TraceScope scope("UniversalVolumeMatchingNt", "constructor");
}

UniversalVolumeSet UniversalVolumeMatchingNt::getUniversalVolumeSet(VolumeContainerManager& containers,
                                                                    NativeVolumeManager& native)
{
    Core::TraceScope scope("UniversalVolumeMatchingNt", "getUniversalVolumeSet");
    const std::vector<PartitionNodePtr> osVolumes = loadNativeVolumeSet(native);
    UniversalVolumeMatching matching(containers, osVolumes);
    return doMatching(matching);
}

UniversalVolumeSet UniversalVolumeMatchingNt::getUniversalVolumeSet(const std::vector<PartitionNodePtr>& directVolumes,
                                                                    NativeVolumeManager& native)
{
    Core::TraceScope scope("UniversalVolumeMatchingNt", "getUniversalVolumeSet");
    const std::vector<PartitionNodePtr> osVolumes = loadNativeVolumeSet(native);
    UniversalVolumeMatching matching(directVolumes, osVolumes);
    return doMatching(matching);
}

std::vector<PartitionNodePtr> UniversalVolumeMatchingNt::loadNativeVolumeSet(NativeVolumeManager& native)
{
    Core::TraceScope scope("UniversalVolumeMatchingNt", "loadNativeVolumeSet");
    return native.getVolumes(0);
}

UniversalVolumeSet UniversalVolumeMatchingNt::doMatching(UniversalVolumeMatching& matching)
{
    Core::TraceScope scope("UniversalVolumeMatchingNt", "doMatching");
    std::vector<std::unique_ptr<directDiskMatchFunction>> functions;
    functions.push_back(std::make_unique<matchExtents>());
    functions.push_back(std::make_unique<matchOnBlockDeviceInformation>());
    functions.push_back(std::make_unique<matchOnBlockCompare>(0, 64));
    for (std::uint16_t slice = 1; slice <= 15; ++slice) {
        functions.push_back(std::make_unique<matchOnBlockCompare>(slice, std::uint16_t{17}, 32));
    }
    for (const auto& function : functions) {
        if (matching.matchDirectoryToDirectDisk(*function)) {
            break;
        }
    }
    matching.convertPartialMatchedToFullyMatched();
    return matching.generateMatchedSet();
}

} // namespace Tovra::Disk
