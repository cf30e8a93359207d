/*
 * Keeps the engine's source and destination points and passes progress events on to the registered
 * listeners. Each side has a default point that lives as long as the engine and a current pointer,
 * equal to the default until an operation sets its own point. Going back to the defaults deletes
 * the operation's points. The surface scan stands apart from this: recordBadSectors runs
 * scanSurface over a partition and turns its countdown into status texts, which reach a screen
 * through a derived class's showStatus.
 */
#include "tovra/src/core/startup/CloneEngine/TovraCloner.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageText.h"

#include <algorithm>
#include <cstdio>

namespace Tovra {

namespace {

constexpr const char* kTraceClass = "TovraCloner";
constexpr std::uint64_t kScanRun = 127;
constexpr std::uint64_t kRunsPerMessage = 50;

bool verifies(Disk::BlockDevice& device, std::uint64_t start, std::uint64_t count)
{
    // An XDiskError counts the same as a false result, so a scan carries on past an unreadable
    // sector. Other exceptions pass through and end the scan.
    try {
        return device.verifyDevice(start, count, true);
    } catch (const Disk::XDiskError&) {
        return false;
    }
}

} // namespace

TovraCloner::TovraCloner()
    : defaultSource_(std::make_unique<ClonePoint>()), defaultDestination_(std::make_unique<ClonePoint>())
{
    currentSource_ = defaultSource_.get();
    currentDestination_ = defaultDestination_.get();
}

TovraCloner::~TovraCloner()
{
    dropCurrentPoints();
}

// The setters replace a current pointer without deleting the old point, so this has to run before
// another operation's points are set.
void TovraCloner::dropCurrentPoints()
{
    if (currentSource_ != defaultSource_.get()) {
        ClonePoint* point = currentSource_;
        // Back to the default before the delete, so that code reached from the point's destructor
        // does not find a dying point as the current one.
        currentSource_ = defaultSource_.get();
        delete point;
    }
    if (currentDestination_ != defaultDestination_.get()) {
        ClonePoint* point = currentDestination_;
        currentDestination_ = defaultDestination_.get();
        delete point;
    }
}

int TovraCloner::getCurrentDestinationDrive() const
{
    return currentDestination_ != nullptr ? currentDestination_->getDriveRecord().drive : 0;
}

template <class Call>
void TovraCloner::forEachListener(Call call)
{
    // A listener may remove itself while it is called.
    const std::vector<ProgressCallback*> listeners = listeners_;
    // Listeners added or removed during this round count from the next event on.
    for (ProgressCallback* listener : listeners)
        call(*listener);
}

void TovraCloner::onProgress0(std::uint64_t value)
{
    forEachListener([&](ProgressCallback& l) { l.onProgress0(value); });
}

void TovraCloner::onMessage(const std::string& text)
{
    forEachListener([&](ProgressCallback& l) { l.onMessage(text); });
}

void TovraCloner::prePartitionClone(ClonePoint* point)
{
    forEachListener([&](ProgressCallback& l) { l.prePartitionClone(point); });
}

void TovraCloner::postPartitionClone(ClonePoint* point)
{
    forEachListener([&](ProgressCallback& l) { l.postPartitionClone(point); });
}

void TovraCloner::preFileClone(ClonePoint* point, const std::u16string& name, std::uint64_t count)
{
    forEachListener([&](ProgressCallback& l) { l.preFileClone(point, name, count); });
}

void TovraCloner::fileClone(ClonePoint* point, const std::u16string& name)
{
    forEachListener([&](ProgressCallback& l) { l.fileClone(point, name); });
}

void TovraCloner::postFileClone(ClonePoint* point, const std::u16string& name)
{
    forEachListener([&](ProgressCallback& l) { l.postFileClone(point, name); });
}

void scanSurface(Disk::BlockDevice& device, std::uint64_t count, std::vector<std::uint64_t>& badSectors,
                 void (*status)(void* context, std::uint64_t remaining), void* context)
{
    const std::uint64_t absoluteStart = device.getAbsoluteLba(0);
    std::uint64_t run = 0;
    // A count of 300 gives runs starting at 0, 127 and 254, the last one cut to 46 sectors. Run 50
    // starts at sector 6350, so with 10000 sectors the second status call reports 3650 remaining.
    for (std::uint64_t start = 0; start < count; start += kScanRun, ++run) {
        const std::uint64_t remaining = count - start;
        const std::uint64_t length = std::min(remaining, kScanRun);
        if (run % kRunsPerMessage == 0 && status != nullptr)
            status(context, remaining);
        if (verifies(device, start, length))
            continue;
        // One bad sector fails its whole run, so the run is tried again singly to record just the
        // sectors at fault. The list holds absolute numbers: sector 130 of a partition that starts
        // at 2048 is stored as 2178.
        for (std::uint64_t i = 0; i < length; ++i)
            if (!verifies(device, start + i, 1))
                badSectors.push_back(absoluteStart + start + i);
    }
}

void TovraCloner::recordBadSectors(Disk::BlockDevice& partition, std::uint64_t count,
                                   std::vector<std::uint64_t>& badSectors)
{
    Core::TraceScope scope(kTraceClass, "recordBadSectors");
    // scanSurface takes a plain function pointer, so the lambda captures nothing and the engine
    // travels as the context.
    scanSurface(
        partition, count, badSectors,
        [](void* context, std::uint64_t remaining) {
            char text[256];
            std::snprintf(text, sizeof text, getMessageText(MSG_DEST_PARTITION_SURFACE_SCAN).c_str(),
                          std::to_string(remaining).c_str());
            static_cast<TovraCloner*>(context)->showStatus(text);
        },
        this);
    showStatus(getMessageText(MSG_DISPLAY_ENTER_CHAR));
}

void TovraCloner::resetClonePoints(bool keepSettings)
{
    Core::TraceScope scope(kTraceClass, "resetClonePoints");
    dropCurrentPoints();
    defaultSource_->reset(keepSettings);
    defaultDestination_->reset(keepSettings);
}

bool TovraCloner::addListener(ProgressCallback* listener)
{
    // A listener entered twice would get each event twice. The list does not own its listeners and
    // calls them without a null test, so they must be valid and be removed before they are
    // destroyed.
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
        return false;
    listeners_.push_back(listener);
    return true;
}

bool TovraCloner::removeListener(ProgressCallback* listener)
{
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found == listeners_.end())
        return false;
    listeners_.erase(found);
    return true;
}

void TovraCloner::showStatus(const std::string&) {}

} // namespace Tovra
