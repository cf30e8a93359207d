#include "tovra/src/core/operations/Switches/Groups/NtfsEngineSwitches.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/MessageIds/DeviceSwitchMessages.h"
#include "tovra/src/core/run/RunOptions/NtfsEngineState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"

#include "tovra/src/core/base/DebugLog.h"

#include <cstdint>

namespace Tovra {

namespace {

using namespace SwitchForms;
namespace Msg = DeviceSwitchMessages;

// Form "-": the rest must be exactly one '-'.
void requireMinus(const char* name, const char* rest)
{
    if (rest[0] != '-' || rest[1] != '\0')
        raiseUsage(name, Msg::kUsageMinus);
}

// Form "=n": atoi of the value, kept as an unsigned 32-bit number.
std::uint32_t frequencyValue(const char* name, const char* rest)
{
    return static_cast<std::uint32_t>(atoiValue(requireSeparated(name, rest, "=", Msg::kUsageFrequency)));
}

// Form "none": one option set to one value.
template <bool NtfsEngineOptions::*Option, bool Value>
void handleOption(const char* name, char* text, char* rest)
{
    requireNone(name, rest);
    ntfsEngineOptions().*Option = Value;
}

void handleFirstOption(const char* name, char* text, char* rest)
{
    requireMinus(name, rest);
    ntfsEngineOptions().ntfsFirstOption = false;
}

void handleRunHints(const char* name, char* text, char* rest)
{
    requireMinus(name, rest);
    ntfsEngineOptions().ntfsRunCacheHints = false;
    DebugPrintf("Disabling NTFS Run cache hinting\n");
}

void handleMftHints(const char* name, char* text, char* rest)
{
    requireMinus(name, rest);
    ntfsEngineOptions().ntfsMftCacheHints = false;
    DebugPrintf("Disabling NTFS MFT cache hinting\n");
}

void handleHintDivider(const char* name, char* text, char* rest)
{
    const std::uint32_t n = frequencyValue(name, rest);
    ntfsEngineOptions().ntfsRunHintDivider = n;
    DebugPrintf("Setting NTFS Run cache hinting blocksize divider threshold to %lu\n", static_cast<unsigned long>(n));
}

void handleHintFragments(const char* name, char* text, char* rest)
{
    const std::uint32_t n = frequencyValue(name, rest);
    ntfsEngineOptions().ntfsRunHintFragments = n;
    DebugPrintf("Setting NTFS Run cache hinting run fragment count threshold to %lu\n",
                static_cast<unsigned long>(n));
}

void handleContiguous(const char* name, char* text, char* rest)
{
    requireNone(name, rest);
    settings().set(Utilities::Keys::kNtfsContiguous, true);
}

const SwitchEntry kNtfsEngineRows[] = {
    {"NTC", &handleFirstOption, SwitchPass::Options, 0},
    {"NTCHKDSK", &handleOption<&NtfsEngineOptions::ntfsMarkClean, false>, SwitchPass::Options, 0},
    {"NTIL", &handleOption<&NtfsEngineOptions::ntfsIgnoreLogFile, true>, SwitchPass::Options, 0},
    {"NTIC", &handleOption<&NtfsEngineOptions::ntfsIgnoreChkdskBit, true>, SwitchPass::Options, 0},
    {"NTD", &handleOption<&NtfsEngineOptions::ntfsSkipInternalChecks, false>, SwitchPass::Options, 0},
    {"NTIID", &handleOption<&NtfsEngineOptions::ntfsIgnorePartitionId, true>, SwitchPass::Options, 0},
    {"NTHRUN", &handleRunHints, SwitchPass::Options, 0},
    {"NTHMFT", &handleMftHints, SwitchPass::Options, 0},
    {"NTHDIV", &handleHintDivider, SwitchPass::Options, 0},
    {"NTHFRAG", &handleHintFragments, SwitchPass::Options, 0},
    {"NTEXACT", &handleOption<&NtfsEngineOptions::ntfsExactLayout, true>, SwitchPass::Options, 0},
    {"NTSAMESIZE", &handleOption<&NtfsEngineOptions::ntfsSameSize, true>, SwitchPass::Options, 0},
    {"NTCONTIG", &handleContiguous, SwitchPass::Options, 0},
};

} // namespace

std::span<const SwitchEntry> ntfsEngineSwitchRows()
{
    return kNtfsEngineRows;
}

} // namespace Tovra
