#include "tovra/src/core/run/Progress/StatisticalLog.h"

#include "Core/LogManager.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <ostream>

namespace Tovra {

namespace {

ProgressInfoSource gSource = nullptr;

} // namespace

ProgressInfoSource setProgressInfoSource(ProgressInfoSource source) noexcept
{
    const ProgressInfoSource previous = gSource;
    gSource = source;
    return previous;
}

const ProgressInfo* currentProgressRecord()
{
    return gSource != nullptr ? gSource() : nullptr;
}

void generateStatisticalLog(const char* operation)
{
    Core::TraceScope scope("generateStatisticalLog");
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* log = dynamic_cast<Core::LogManager*>(manager.getObjectByName("LogManager"));
    if (log == nullptr)
        return;
    bool flush = false;
    std::ostream* out = log->getLogStream("TovraOperationLog", 1, flush);
    if (out == nullptr)
        return;
    ProgressInfo info;
    if (const ProgressInfo* kept = currentProgressRecord())
        info = *kept;
    Utilities::ConfigurationRef settings;
    manager.getConfiguration(settings);
    const int blockSize = settings ? settings.get(Utilities::Keys::kFatCacheBlockSize) : 0;
    const int blocks = settings ? settings.get(Utilities::Keys::kFatCacheBlocks) : 0;
    const bool minimiseIo = settings ? bool(settings.get(Utilities::Keys::kFatCacheMinimiseIo)) : false;
    Core::LogSuspendScope suspend(log);
    *out << (operation != nullptr ? operation : "") << "|" << info.totalMb << "|" << info.percent << "|" << info.speed
         << "|" << info.mbCopied << "|" << info.mbRemaining << "|" << info.timeElapsed << "|" << info.timeRemaining
         << "|" << blockSize << "|" << blocks << "|" << (minimiseIo ? 1 : 0) << "\n";
    if (flush)
        out->flush();
}

} // namespace Tovra
