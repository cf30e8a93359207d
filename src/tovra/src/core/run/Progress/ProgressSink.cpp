#include "tovra/src/core/run/Progress/ProgressSink.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/KeepAlive/StopwatchClock.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>

namespace Tovra {

namespace {

// The texts the console forms show in a run with or without the interface.
const Utilities::StringTableEntry kProgressMessages[] = {
    {"DLG_PROGRESS_TXT_PERCENT_COMPLETE", DLG_PROGRESS_TXT_PERCENT_COMPLETE, "Percent complete"},
    {"DLG_PARTITION_DETAILS", DLG_PARTITION_DETAILS, "%d/%d Type:%x [%s], Size: %s MB"},
};
const Utilities::StringTable kProgressMessageTable(kProgressMessages, std::size(kProgressMessages));

Utilities::StopwatchClock* clock()
{
    return dynamic_cast<Utilities::StopwatchClock*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("Timer"));
}

} // namespace

std::string formatProgressTime(std::int32_t seconds)
{
    const std::int32_t hours = seconds / 3600;
    const std::int32_t minutes = seconds % 3600 / 60;
    char text[48];
    if (hours == 0)
        std::snprintf(text, sizeof text, "%d:%02d   ", int(minutes), int(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%d:%02d:%02d", int(hours), int(minutes), int(seconds % 60));
    return text;
}

void writeOperationDetails(std::ostream& report, const ProgressInfo& info)
{
    Core::TraceScope scope("DumpOperationInfo");
    report << "Operation Details :\n";
    report << "  Total size........." << info.totalMb << "\n";
    report << "  MB copied.........." << info.mbCopied << "\n";
    report << "  MB remaining......." << info.mbRemaining << "\n";
    report << "  Percent complete..." << info.percent << "%\n";
    report << "  Speed.............." << info.speed << " MB/min\n";
    report << "  Time elapsed......." << formatProgressTime(info.timeElapsed) << "\n";
    report << "  Time remaining....." << formatProgressTime(info.timeRemaining) << "\n";
    report << "\n";
}

bool progressQuiet()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings && bool(settings.get(Utilities::Keys::kFlagQuiet));
}

bool ProgressSink::beginOperation()
{
    if (startTick != 0)
        return false;
    if (Utilities::StopwatchClock* timer = clock())
        startTick = std::max<std::uint32_t>(timer->now(), 1);
    return true;
}

bool ProgressSink::update(ProgressInfo* record, std::uint64_t done, std::uint64_t total)
{
    Utilities::StopwatchClock* timer = clock();
    if (record == nullptr || startTick == 0 || timer == nullptr)
        return false;
    const std::uint32_t now = timer->now();
    lastTick = now;
    const auto elapsed = std::int32_t(timer->difference(now, startTick) / 1000U);
    record->timeElapsed = elapsed;
    if (elapsed == 0)
        *record = ProgressInfo{};
    const auto copied = std::int64_t(done);
    const auto all = std::int64_t(total);
    lastElapsed = elapsed;
    std::int32_t percent = 100;
    if (all != 0 && copied != all)
        percent = std::int32_t(std::min<std::int64_t>(copied * 100 / all, 100));
    record->percent = percent;
    if (percent - lastPercent < 1)
        return false;
    lastPercent = percent;
    record->totalMb = all / 2048;
    record->mbCopied = copied / 2048;
    record->percentRemaining = 100 - percent;
    record->mbRemaining = record->totalMb - record->mbCopied;
    const std::int32_t active = elapsed - record->waitedSeconds;
    if (active > 0)
        record->speed = record->mbCopied * 60 / active;
    if (record->speed != 0)
        record->timeRemaining = std::int32_t(double(record->mbRemaining) / double(record->speed) * 60.0);
    else if (active > 0 && copied > 0 && all > copied)
        // Less than a megabyte a minute so far: the sectors tell the time
        // left, which is not 0 while megabytes remain.
        record->timeRemaining = std::int32_t(double(all - copied) / double(copied) * double(active));
    return true;
}

void ProgressSink::showConsoleLine(ConsoleProgressSample sample, const std::function<std::string()>& label)
{
    Utilities::StopwatchClock* timer = clock();
    if (startTick == 0 || timer == nullptr)
        return;
    sample.elapsedMs = timer->difference(timer->now(), startTick);
    sample.waitedMs = waitedMs;
    console.show(sample, label);
}

void ProgressSink::showBlindLine() const
{
    std::printf("%s : %3d%%  %s \r", getMessageText(DLG_PROGRESS_TXT_PERCENT_COMPLETE).c_str(), int(info.percent),
                blindStatusText.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
}

void ProgressSink::showStatus(const char* text)
{
    const char* shown = text != nullptr ? text : "";
    if (legacyRunFlags().blind) {
        blindStatusText = shown;
        blindStatusText.resize(std::max<std::size_t>(blindStatusText.size() + 1, 50), ' ');
        return;
    }
    console.clear();
    std::printf("%s\n", shown);
}

void ProgressSink::clearStatus()
{
    // Blanks over the old text of the line drawn again in place.
    if (legacyRunFlags().blind)
        blindStatusText.assign(blindStatusText.size(), ' ');
}

void ProgressSink::addWaitTime(std::uint32_t milliseconds)
{
    info.waitedSeconds += std::int32_t(milliseconds / 1000);
    waitedMs += milliseconds;
}

void ProgressSink::finish()
{
    console.finish();
    info = ProgressInfo{};
    startTick = 0;
    lastPercent = -1;
    waitedMs = 0;
}

} // namespace Tovra
