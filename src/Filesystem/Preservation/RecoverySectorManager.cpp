#include "Filesystem/Preservation/RecoverySectorManager.h"

#include "Core/Assert.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Errors/XDiskError.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kTraceClass = "RecoverySectorManager";

// An assertion that stops the operation even when the abort server returns.
[[noreturn]] void failCheck(const char* file, int line, const char* expression)
{
    Core::assertionFailed(file, line, expression);
    throw Core::XAssert(Core::SourceLocation(file, line), expression);
}

#define RECOVERY_CHECK(condition, text)                                                                                \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            failCheck(__FILE__, __LINE__, text);                                                                       \
    } while (false)

[[noreturn]] void raiseTransfer(const Core::SourceLocation& location, const std::string& text)
{
    throw Disk::XDiskError(location, std::make_shared<Core::ErrorString>(text));
}

} // namespace

RecoverySectorManager::RecoverySectorManager(Disk::DiskDriveRef diskDrive) : diskDrive_(std::move(diskDrive)) {}

RecoverySectorManager::~RecoverySectorManager()
{
    extentMap_.clear();
    logicalToPhysicalMap_.clear();
    physicalToLogicalMap_.clear();
}

void RecoverySectorManager::addRun(std::int64_t start, std::int64_t end)
{
    auto it = extentMap_.lower_bound(end);
    if (it != extentMap_.end() && it->second <= start)
        return;
    if (it != extentMap_.end() && it->second == end) {
        end = it->first;
        extentMap_.erase(it);
    }
    auto before = extentMap_.find(start);
    if (before != extentMap_.end()) {
        start = before->second;
        extentMap_.erase(before);
    }
    extentMap_[end] = start;
}

void RecoverySectorManager::eraseMapping(std::map<std::int64_t, Range>::iterator logicalIt)
{
    physicalToLogicalMap_.erase(logicalIt->second.start + logicalIt->second.length);
    logicalToPhysicalMap_.erase(logicalIt);
}

void RecoverySectorManager::insertMapping(std::int64_t logical, std::int64_t physical, std::int64_t length)
{
    for (;;) {
        auto before = logicalToPhysicalMap_.find(logical);
        if (before != logicalToPhysicalMap_.end() && before->second.start + before->second.length == physical) {
            const std::int64_t n = before->second.length;
            eraseMapping(before);
            logical -= n;
            physical -= n;
            length += n;
            continue;
        }
        auto after = logicalToPhysicalMap_.upper_bound(logical + length);
        if (after != logicalToPhysicalMap_.end() && after->first - after->second.length == logical + length &&
            after->second.start == physical + length) {
            length += after->second.length;
            eraseMapping(after);
            continue;
        }
        break;
    }
    logicalToPhysicalMap_[logical + length] = Range{physical, length};
    physicalToLogicalMap_[physical + length] = Range{logical, length};
}

RecoverySectorManager::Mapping RecoverySectorManager::takeMapping(std::int64_t sector, bool logical)
{
    Mapping mapping{};
    if (logical) {
        auto it = logicalToPhysicalMap_.upper_bound(sector);
        RECOVERY_CHECK(it != logicalToPhysicalMap_.end(), "it != logicalToPhysicalMap.end()");
        mapping = Mapping{it->first - it->second.length, it->second.start, it->second.length};
    } else {
        auto it = physicalToLogicalMap_.upper_bound(sector);
        RECOVERY_CHECK(it != physicalToLogicalMap_.end(), "it != physicalToLogicalMap.end()");
        mapping = Mapping{it->second.start, it->first - it->second.length, it->second.length};
    }
    eraseMapping(logicalToPhysicalMap_.find(mapping.logical + mapping.length));
    // The part before the sector stays where it was.
    const std::int64_t head = sector - (logical ? mapping.logical : mapping.physical);
    if (head > 0)
        insertMapping(mapping.logical, mapping.physical, head);
    return mapping;
}

std::int64_t RecoverySectorManager::mapExtent(std::int64_t physStart, std::int64_t physEnd)
{
    Core::TraceScope scope(kTraceClass, "mapExtent");
    const std::int64_t logical = totalLogicalSectors_;
    if (physEnd <= physStart)
        return logical;
    addRun(physStart, physEnd);
    insertMapping(logical, physStart, physEnd - physStart);
    totalLogicalSectors_ += physEnd - physStart;
    return logical;
}

void RecoverySectorManager::unmapExtent(std::int64_t logicalStart, std::int64_t logicalEnd)
{
    Core::TraceScope scope(kTraceClass, "unmapExtent");
    const std::int64_t total = logicalEnd - logicalStart;
    if (total <= 0)
        return;
    std::int64_t x = logicalStart;
    for (std::int64_t r = total; r > 0;) {
        const auto [l, p, n] = takeMapping(x, true);
        const std::int64_t e = x - l;
        const std::int64_t m = std::min(n - e, r);
        if (e + m < n)
            insertMapping(x + m, p + e + m, n - e - m);
        markExtentFree(p + e, p + e + m);
        x += m;
        r -= m;
    }

    // Close the gap: the keys keep their order, so rebuild the tail in place.
    std::map<std::int64_t, Range> shifted;
    for (auto it = logicalToPhysicalMap_.upper_bound(logicalStart); it != logicalToPhysicalMap_.end();) {
        shifted[it->first - total] = it->second;
        physicalToLogicalMap_[it->second.start + it->second.length].start -= total;
        it = logicalToPhysicalMap_.erase(it);
    }
    logicalToPhysicalMap_.insert(shifted.begin(), shifted.end());

    auto seam = logicalToPhysicalMap_.upper_bound(logicalStart);
    if (seam != logicalToPhysicalMap_.end()) {
        const Range mapping = seam->second;
        const std::int64_t l = seam->first - mapping.length;
        eraseMapping(seam);
        insertMapping(l, mapping.start, mapping.length);
    }
    totalLogicalSectors_ -= total;
}

void RecoverySectorManager::markExtentInUse(std::int64_t startPos, std::int64_t endPos)
{
    Core::TraceScope scope(kTraceClass, "markExtentInUse");
    if (endPos > startPos)
        addRun(startPos, endPos);
}

void RecoverySectorManager::markExtentFree(std::int64_t startPos, std::int64_t endPos)
{
    Core::TraceScope scope(kTraceClass, "markExtentFree");
    auto it = extentMap_.upper_bound(startPos);
    RECOVERY_CHECK(it != extentMap_.end(), "it != extentMap.end()");
    RECOVERY_CHECK(it->second <= startPos, "it->second <= startPos");
    RECOVERY_CHECK(it->first >= endPos, "it->first >= endPos");
    const std::int64_t runStart = it->second;
    const std::int64_t runEnd = it->first;
    extentMap_.erase(it);
    if (runStart < startPos)
        addRun(runStart, startPos);
    if (endPos < runEnd)
        addRun(endPos, runEnd);
}

void RecoverySectorManager::moveExtent(std::int64_t currentPos, std::int64_t newPos, std::int64_t length)
{
    Core::TraceScope scope(kTraceClass, "moveExtent");
    if (length <= 0)
        return;
    {
        auto it = extentMap_.upper_bound(currentPos);
        RECOVERY_CHECK(it != extentMap_.end(), "it != extentMap.end()");
        RECOVERY_CHECK(it->second <= currentPos, "it->second <= currentPos");
        RECOVERY_CHECK(it->first >= currentPos + length, "it->first >= currentPos + length");
    }
    const std::int64_t bytesPerSector = getBytesPerSector();
    auto* factory = dynamic_cast<Hal::ManagedLargeMemoryAllocationFactory*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ManagedLargeMemoryAllocationFactory"));
    TOVRA_ASSERT(factory != nullptr);
    if (factory == nullptr)
        throw Core::XAssert(TOVRA_HERE, "factory != nullptr");
    const std::shared_ptr<Hal::LargeMemoryAllocation> buffer =
        factory->allocateLargeMemoryBuffer(length * bytesPerSector, bytesPerSector, TOVRA_HERE);
    if (!buffer || buffer->getSize() < static_cast<std::uint64_t>(bytesPerSector))
        throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<Core::ErrorString>("Out of memory"));
    {
        auto newIt = extentMap_.upper_bound(newPos);
        RECOVERY_CHECK(newIt == extentMap_.end() || newIt->second >= newPos + length,
                       "newIt == extentMap.end() || newIt->second >= newPos + length");
    }

    // The whole copy is done, and on the disk, before any map changes.
    const auto chunk = static_cast<std::int64_t>(buffer->getSize() / static_cast<std::uint64_t>(bytesPerSector));
    for (std::int64_t done = 0; done < length;) {
        const std::int64_t n = std::min(chunk, length - done);
        if (!diskDrive_->read(static_cast<std::uint64_t>(currentPos + done), static_cast<std::uint64_t>(n),
                              buffer->getBuffer(), true))
            raiseTransfer(TOVRA_HERE, "Preserved sectors could not be read");
        if (!diskDrive_->write(static_cast<std::uint64_t>(newPos + done), static_cast<std::uint64_t>(n),
                               buffer->getBuffer(), true, true))
            raiseTransfer(TOVRA_HERE, "Preserved sectors could not be written");
        done += n;
    }

    auto it = extentMap_.lower_bound(currentPos + length);
    RECOVERY_CHECK(it != extentMap_.end(), "it != extentMap.end()");
    RECOVERY_CHECK(it->second <= currentPos, "it->second <= currentPos");
    RECOVERY_CHECK(it->first >= currentPos + length, "it->first >= currentPos + length");
    const std::int64_t runStart = it->second;
    const std::int64_t runEnd = it->first;
    extentMap_.erase(it);
    if (runStart < currentPos)
        addRun(runStart, currentPos);
    if (currentPos + length < runEnd)
        addRun(currentPos + length, runEnd);
    addRun(newPos, newPos + length);

    std::int64_t x = currentPos;
    std::int64_t y = newPos;
    for (std::int64_t r = length; r > 0;) {
        const auto [l, p, n] = takeMapping(x, false);
        const std::int64_t e = x - p;
        const std::int64_t m = std::min(n - e, r);
        insertMapping(l + e, y, m);
        x += m;
        if (e + m < n)
            insertMapping(l + e + m, x, n - e - m);
        r -= m;
        y += m;
    }
}

void RecoverySectorManager::readLogicalSectors(std::int64_t logicalStart, std::int64_t count, void* buffer)
{
    Core::TraceScope scope(kTraceClass, "readLogicalSectors");
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::int64_t bytesPerSector = getBytesPerSector();
    while (count > 0) {
        auto it = logicalToPhysicalMap_.upper_bound(logicalStart);
        RECOVERY_CHECK(it != logicalToPhysicalMap_.end(), "it != logicalToPhysicalMap.end()");
        const std::int64_t l = it->first - it->second.length;
        const std::int64_t m = std::min(it->first - logicalStart, count);
        if (!diskDrive_->read(static_cast<std::uint64_t>(it->second.start + (logicalStart - l)),
                              static_cast<std::uint64_t>(m), out))
            raiseTransfer(TOVRA_HERE, "Preserved sectors could not be read");
        out += m * bytesPerSector;
        logicalStart += m;
        count -= m;
    }
}

void RecoverySectorManager::getContiguousPhysicalRange(std::int64_t logicalSector, std::int64_t& physical,
                                                       std::int64_t& count) const
{
    auto it = logicalToPhysicalMap_.upper_bound(logicalSector);
    RECOVERY_CHECK(it != logicalToPhysicalMap_.end(), "it != logicalToPhysicalMap.end()");
    const std::int64_t l = it->first - it->second.length;
    physical = it->second.start + (logicalSector - l);
    count = it->second.start + it->second.length - physical;
}

void RecoverySectorManager::findNextForwardRunFree(std::int64_t position, std::int64_t& start,
                                                   std::int64_t& length) const
{
    auto it = extentMap_.upper_bound(position);
    auto next = it;
    if (it == extentMap_.end() || it->second > position) {
        start = position;
    } else {
        start = it->first;
        next = std::next(it);
    }
    if (next == extentMap_.end()) {
        const std::int64_t sectors = diskDrive_->getTotalSectors();
        if (start < sectors) {
            length = sectors - start;
        } else {
            start = -1;
            length = 0;
        }
        return;
    }
    length = next->second - start;
}

void RecoverySectorManager::findNextForwardRunInUse(std::int64_t position, std::int64_t& start,
                                                    std::int64_t& length) const
{
    auto it = extentMap_.upper_bound(position);
    if (it == extentMap_.end()) {
        start = -1;
        length = 0;
        return;
    }
    start = std::max(position, it->second);
    length = it->first - start;
}

std::int64_t RecoverySectorManager::getBytesPerSector() const
{
    return diskDrive_->getBytesPerSector();
}

void RecoverySectorManager::dump() const
{
    std::cout << "Extent Map\n";
    for (const auto& [end, first] : extentMap_)
        std::cout << first << "-" << end - 1 << "\n";
    std::cout << "Log to Phys Map\n";
    for (const auto& [end, range] : logicalToPhysicalMap_)
        std::cout << end - range.length << "-" << end - 1 << " = " << range.start << "-"
                  << range.start + range.length - 1 << "\n";
    std::cout << "Phys to Log Map\n";
    for (const auto& [end, range] : physicalToLogicalMap_)
        std::cout << end - range.length << "-" << end - 1 << " = " << range.start << "-"
                  << range.start + range.length - 1 << "\n";
}

} // namespace Tovra::Filesystem
