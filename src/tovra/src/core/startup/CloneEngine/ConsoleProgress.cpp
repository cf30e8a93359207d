/*
 * Puts the progress of a clone on the console when no interface is there to show it. Building a
 * ConsoleProgress installs it as the interface callback and makes its sink's numbers the progress
 * record; destroying it takes back whichever of the two is still its own. Status texts and waits
 * sent to the callback end in the sink, while showPercent first feeds the sink from the running
 * ClonePoint and then has a line printed. The partition text on that line comes from
 * describePartition, which works from the record already held in memory.
 */
#include "tovra/src/core/startup/CloneEngine/ConsoleProgress.h"

#include "Core/Ucs2.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/Progress/ReadBackStep.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "tovra/src/core/run/RunOptions/SpanSearch.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include <cstdio>

namespace Tovra {

namespace {

// Not owned. The source given to setProgressInfoSource is a plain function with no context
// argument, so it finds the living object through this pointer.
ConsoleProgress* gInstalled = nullptr;

const ProgressInfo* consoleRecord()
{
    return gInstalled != nullptr ? &gInstalled->sink().info : nullptr;
}

} // namespace

// sink_ is declared ahead of before_, so it is already built when this initializer hands the
// object out as the callback.
ConsoleProgress::ConsoleProgress() : before_(installInterfaceCallback(this))
{
    gInstalled = this;
    setProgressInfoSource(&consoleRecord);
}

ConsoleProgress::~ConsoleProgress()
{
    // An interface that came later keeps what it installed.
    if (&getInterfaceCallback() == this)
        installInterfaceCallback(before_);
    if (gInstalled != this)
        return;
    gInstalled = nullptr;
    // Setting null is how the source in place is learned; one that belongs to somebody else is put
    // straight back.
    const ProgressInfoSource current = setProgressInfoSource(nullptr);
    if (current != &consoleRecord)
        setProgressInfoSource(current);
}

void ConsoleProgress::showPercent(ClonePoint* source)
{
    // The record is updated in a quiet run too, because consoleRecord hands it to other readers.
    // The result matters only to the blind run, which prints on a change; the ordinary line is
    // drawn at every call.
    const bool changed = source != nullptr
                             ? sink_.update(&sink_.info, source->getProgressDone(), source->getProgressTotal())
                             : sink_.update(&sink_.info, 0, 0);
    const bool quiet = progressQuiet();
    const LegacyRunFlags& flags = legacyRunFlags();
    if (!flags.blind && !quiet)
        showProgressLine(sink_, source);
    if (changed && !quiet && flags.blind)
        sink_.showBlindLine();
}

void ConsoleProgress::showStatusMessage(const char* text)
{
    sink_.showStatus(text);
}

void ConsoleProgress::clearStatusMessage()
{
    sink_.clearStatus();
}

bool ConsoleProgress::askForSpan(SpanFileTarget& target, bool)
{
    return findSpanAutomatically(target);
}

void ConsoleProgress::addWaitTime(std::uint32_t milliseconds)
{
    sink_.addWaitTime(milliseconds);
}

void showProgressLine(ProgressSink& sink, ClonePoint* source)
{
    const ReadBackProgress& readBack = readBackProgress();
    ClonePoint* shown = readBack.image != nullptr ? readBack.image : source;
    if (shown == nullptr)
        return;
    ConsoleProgressSample sample;
    sample.done = shown->getProgressDone();
    sample.total = shown->getProgressTotal();
    sample.readBackPlanned = readBack.planned;
    sample.readingBack = readBack.image != nullptr;
    sink.showConsoleLine(sample, [shown] { return describePartition(*shown); });
}

std::string describePartition(ClonePoint& point)
{
    const std::uint32_t index = point.getCurrentVolume();
    if (index >= point.getPartitionCount())
        return {};
    const ImagePartitionRecord& entry = point.getPartition(index);
    char type[20] = {};
    GetPartType(entry, type, sizeof type);
    // 2,097,152 sectors of 512 bytes come out as 1024. The index is printed from one, so index 1
    // of 5 partitions reads as 2 and 5.
    const std::string size = std::to_string(entry.sectorCount * diskSectorSizeOf(point.getDriveRecord()) / (1 << 20));
    char text[kStatusBufferSize];
    std::snprintf(text, sizeof text, getMessageText(DLG_PARTITION_DETAILS).c_str(), int(index) + 1,
                  int(point.getPartitionCount()), unsigned(entry.systemId), type, size.c_str());
    std::string line = text;
    // Only the name the record holds: a label read now would move the
    // image's read position in the middle of a copy.
    const Utilities::PropertySet& properties = entry.extraProperties;
    if (properties.contains(Filesystem::PID_VOLUME_NAME)) {
        const std::string name = ExtLib::ucs2ToUtf8(properties[Filesystem::PID_VOLUME_NAME].getUcs2String());
        if (!name.empty())
            line += ", " + name;
    }
    return line;
}

} // namespace Tovra
