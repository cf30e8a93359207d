#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"

#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/RunOptions/NtfsEngineState.h"

#include <cstdarg>
#include <cstdio>

namespace Tovra::Ntfs {

namespace {

NtfsValues& globals()
{
    static NtfsValues values;
    return values;
}

} // namespace

NtfsValues& globalNtfsValues()
{
    return globals();
}

void initGlobals()
{
    Core::TraceScope scope("initGlobals");
    globals() = NtfsValues{};
}

bool diagnosticsOn()
{
    // -NTD changes the engine options after the defaults were set.
    return globals().diagnosticsOff == 0 || !ntfsEngineOptions().ntfsSkipInternalChecks;
}

bool ntfsAssert(bool condition, const char* text, const char* file, int line)
{
    if (!condition && diagnosticsOn())
        raiseInternalError(static_cast<int>(ERROR_NTFS_ASSERTION_FAILED), kNtfsAssertionFailed, text, file, line);
    return condition;
}

NtfsDriverContext::NtfsDriverContext(ClonePoint* source, ClonePoint* destination)
    : values(globals()), source_(source), destination_(destination)
{
    // What the NT switches changed from the engine's defaults.
    const NtfsEngineOptions& options = ntfsEngineOptions();
    const NtfsEngineOptions defaults;
    auto take = [](auto& field, auto option, auto standard, auto value) {
        if (option != standard)
            field = value;
    };
    take(values.contiguousWrite, options.ntfsFirstOption, defaults.ntfsFirstOption, options.ntfsFirstOption ? 1 : 0);
    take(values.inhibitCHKDSK, options.ntfsMarkClean, defaults.ntfsMarkClean, options.ntfsMarkClean ? 1 : 0);
    take(values.ignoreBadLog, options.ntfsIgnoreLogFile, defaults.ntfsIgnoreLogFile, 1);
    take(values.ignoreCHKDSKBit, options.ntfsIgnoreChkdskBit, defaults.ntfsIgnoreChkdskBit, 1);
    take(values.ignorePartitionId, options.ntfsIgnorePartitionId, defaults.ntfsIgnorePartitionId,
         options.ntfsIgnorePartitionId ? 1 : 0);
    take(values.runCacheHinting, options.ntfsRunCacheHints, defaults.ntfsRunCacheHints, 0);
    take(values.mftCacheHinting, options.ntfsMftCacheHints, defaults.ntfsMftCacheHints, 0);
    take(values.hintingDividerThreshold, options.ntfsRunHintDivider, defaults.ntfsRunHintDivider,
         options.ntfsRunHintDivider);
    take(values.hintingFragmentThreshold, options.ntfsRunHintFragments, defaults.ntfsRunHintFragments,
         options.ntfsRunHintFragments);
    take(values.loadExact, options.ntfsExactLayout, defaults.ntfsExactLayout, 1);
    take(values.sameSize, options.ntfsSameSize, defaults.ntfsSameSize, 1);
    take(values.diagnosticsOff, options.ntfsSkipInternalChecks, defaults.ntfsSkipInternalChecks, 0);
    if (source_ != nullptr) {
        values.implode = source_->get(Utilities::Keys::kFlagImplode) != 0 ? 1 : 0;
        values.explode = source_->get(Utilities::Keys::kFlagExplode) != 0 ? 1 : 0;
    }
}

NtfsDriverContext::~NtfsDriverContext() = default;

bool NtfsDriverContext::sourceSetting(const Utilities::SettingKey<bool>& key) const
{
    return source_ != nullptr && source_->get(key);
}

bool NtfsDriverContext::copying() const
{
    return sourceSetting(Utilities::Keys::kFlagCloneInProgressIndicator);
}

void NtfsDriverContext::NTFSError(int messageId, ...)
{
    Core::TraceScope scope("NTFSError");
    char text[kFormatBufferSize];
    const std::string format = getMessageText(static_cast<std::uint32_t>(messageId));
    std::va_list args;
    va_start(args, messageId);
    std::vsnprintf(text, sizeof text, format.c_str(), args);
    va_end(args);
    lastErrorId_ = messageId;
    lastErrorText_ = text;
    ++errorCount_;
    showFormattedError("%s (%d)", text, messageId & 0xFFFF);
}

void NtfsDriverContext::reportUnnamedFile(std::int64_t record)
{
    if (fileMessageProgress)
        fileMessageProgress(record, MSG_NTFS_UNNAMED_MFT_TABLE_ENTRY);
    else if (fileProgress)
        fileProgress(record, getMessageText(MSG_NTFS_UNNAMED_MFT_TABLE_ENTRY));
}

} // namespace Tovra::Ntfs
