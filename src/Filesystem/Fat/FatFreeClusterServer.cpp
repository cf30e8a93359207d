#include "Filesystem/Fat/FatFreeClusterServer.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatFreeClusterServer";

} // namespace

FatFreeClusterServer::FatFreeClusterServer(FatTableSet& tableSet, const FatEntryClassifier& classifier,
                                           const std::uint8_t* readOnly, Fat32FreeSpaceMetaData* freeSpace)
    : tableSet_(tableSet), readOnly_(readOnly), freeSpace_(freeSpace), endOfChain_(classifier.getEndOfChainMarker())
{
    Core::TraceScope scope(kClass, "ctor");
    if (freeSpace_ != nullptr)
        freeSpace_->getInfo(countKnown_, freeCount_, nextFree_);
}

FatFreeClusterServer::~FatFreeClusterServer()
{
    Core::TraceScope scope(kClass, "dtor");
}

std::uint32_t FatFreeClusterServer::findFreeRun(std::uint32_t wanted, std::uint32_t& found)
{
    Core::TraceScope scope(kClass, "findFreeRun");
    std::uint64_t first = 0;
    // Entries 0 and 1 are never clusters, whatever they hold.
    if (!tableSet_.find(freeValue_, first, nextFree_, true) ||
        (first < 2 && !tableSet_.find(freeValue_, first, 2, false))) {
        found = 0;
        return 0;
    }
    found = wanted <= 1 ? 1 : tableSet_.getRunLength(first, freeValue_, true, wanted);
    return static_cast<std::uint32_t>(first);
}

std::uint32_t FatFreeClusterServer::getFreeClusters(std::uint32_t wanted, std::uint32_t& found)
{
    Core::TraceScope scope(kClass, "getFreeClusters");
    const std::uint32_t first = findFreeRun(wanted, found);
    if (found == 0) {
        searchExhausted_ = true;
        return 0;
    }
    nextFree_ = first + found;
    freeCount_ -= found;
    dirty_ = true;
    return first;
}

std::uint32_t FatFreeClusterServer::getFreeClusterCount()
{
    Core::TraceScope scope(kClass, "getFreeClusterCount");
    if (countKnown_)
        return freeCount_;
    std::uint64_t count = 0;
    std::uint64_t at = 2;
    std::uint64_t found = 0;
    while (at < tableSet_.getEntryCount() && tableSet_.find(freeValue_, found, at, false)) {
        const std::uint32_t run = tableSet_.getRunLength(found, freeValue_, true, 0xFFFFFFFF);
        count += run;
        at = found + run;
    }
    freeCount_ = static_cast<std::uint32_t>(count);
    countKnown_ = true;
    return freeCount_;
}

std::uint32_t FatFreeClusterServer::getUsedClusterCount()
{
    return static_cast<std::uint32_t>(tableSet_.getEntryCount() - getFreeClusterCount());
}

void FatFreeClusterServer::setClustersFree(std::uint32_t first, std::uint32_t count)
{
    Core::TraceScope scope(kClass, "setClustersFree");
    FatReadOnlyEnforcer::check(readOnly_);
    dirty_ = true;
    for (std::uint32_t i = 0; i < count; ++i)
        tableSet_.setEntry(std::uint64_t{first} + i, freeValue_);
    if (searchExhausted_) {
        nextFree_ = first;
        searchExhausted_ = false;
    }
    freeCount_ += count;
}

void FatFreeClusterServer::setClustersUsed(std::uint32_t first, std::uint32_t count)
{
    Core::TraceScope scope(kClass, "setClustersUsed");
    FatReadOnlyEnforcer::check(readOnly_);
    if (count == 0)
        return;
    dirty_ = true;
    for (std::uint32_t i = 1; i < count; ++i)
        tableSet_.setEntry(std::uint64_t{first} + i - 1, first + i);
    tableSet_.setEntry(std::uint64_t{first} + count - 1, endOfChain_);
    freeCount_ -= count;
}

void FatFreeClusterServer::setClusterBad(std::uint32_t cluster, std::uint32_t badMarker)
{
    Core::TraceScope scope(kClass, "setClusterBad");
    FatReadOnlyEnforcer::check(readOnly_);
    dirty_ = true;
    tableSet_.setEntry(cluster, badMarker);
    --freeCount_;
}

void FatFreeClusterServer::flush()
{
    Core::TraceScope scope(kClass, "flush");
    if (dirty_ && freeSpace_ != nullptr)
        freeSpace_->putInfo(countKnown_, freeCount_, nextFree_);
    dirty_ = false;
}

} // namespace Tovra::Filesystem
