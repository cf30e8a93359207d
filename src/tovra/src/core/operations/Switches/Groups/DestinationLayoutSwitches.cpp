#include "tovra/src/core/operations/Switches/Groups/DestinationLayoutSwitches.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/MessageIds/CloneMessages.h"
#include "tovra/src/core/base/MessageIds/DeviceSwitchMessages.h"
#include "tovra/src/core/base/MessageIds/LayoutMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessages.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/operations/Switches/Groups/CloneSwitch.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Core/Trace.h"

#include <cstdint>

namespace Tovra {

namespace {

constexpr const char* kClassName = "DestinationLayoutSwitches";

using namespace SwitchForms;

bool isLetter(char c)
{
    const char u = upperAscii(c);
    return u >= 'A' && u <= 'Z';
}

// "=value" whose refusal is ERROR_SWITCH_NOT_SUPPORTED.
const char* valueOrNotSupported(const char* name, const char* rest)
{
    if (rest[0] != '=' || rest[1] == '\0')
        raiseUsageErrorText(ERROR_SWITCH_NOT_SUPPORTED, DeviceSwitchMessages::kSwitchNotSupported, name);
    return rest + 1;
}

void handleAlign(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleAlign");
    const char* value = valueOrNotSupported(name, rest);
    Utilities::ConfigurationRef store = settings();
    store.set(Utilities::Keys::kCalculateAlignment, false);
    if (equalNoCase(value, "1MB")) {
        store.set(Utilities::Keys::kTargetAlignment, 1024);
    } else if (equalNoCase(value, "CHS")) {
        store.set(Utilities::Keys::kTargetAlignment, -1);
    } else if (equalNoCase(value, "detect")) {
        store.set(Utilities::Keys::kCalculateAlignment, true);
    } else {
        const int kib = atoiValue(value);
        if (kib > 0)
            store.set(Utilities::Keys::kTargetAlignment, kib);
    }
}

[[noreturn]] void raiseSzeUsage()
{
    RaiseSwitchUsageError("SZE", LayoutMessages::kUsageSze);
}

void refuseSecondSizeMode()
{
    const EngineRunFlags& flags = engineRunFlags();
    if (flags.sizeModeFixed || flags.sizeModeLast || flags.sizeModeExpand)
        raiseUsageErrorText(ERROR_DUPLICATE_KEYWORD, SwitchMessages::kDuplicateKeyword, "SZE");
}

// -SZEn=size: one partition digit, '=' and a size.
void handleSze(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleSze");
    SetKeywordText(text);
    NextKeyword();
    if (rest[0] == '\0' || rest[1] != '=')
        raiseSzeUsage();
    refuseSecondSizeMode();
    char sizeText[kCloneSizeTextMax + 1] = {};
    const bool taken = GetCloneSizeKey("SZE", sizeText, sizeof sizeText);
    // Nothing may follow the one size; a refused switch stores nothing.
    if (!taken || *getKeywordCursor() != '\0' || getCurrentKeyword()[0] != '\0')
        raiseSzeUsage();
    StorePartSize(sizeText);
}

// SZEE, SZEF and SZEL.
void handleSizeMode(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleSizeMode");
    if (rest[0] != '\0')
        raiseSzeUsage();
    refuseSecondSizeMode();
    EngineRunFlags& flags = engineRunFlags();
    switch (upperAscii(name[3])) {
    case 'E':
        flags.sizeModeExpand = true;
        settings().set(Utilities::Keys::kFlagIgnoreSafeSize, true);
        break;
    case 'F':
        flags.sizeModeFixed = true;
        break;
    default:
        flags.sizeModeLast = true;
        break;
    }
}

// -TYPE:KIND=partition,partition
void handleType(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleType");
    SetKeywordText(text);
    NextKeyword();
    if (rest[0] != ':' || !ParsePartitionTypes(rest + 1))
        RaiseSwitchUsageError(name, LayoutMessages::kUsageType);
}

void handleOnlineResize(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleOnlineResize");
    std::uint64_t megabytes = 0;
    const char* value = requireValue(name, rest, CloneMessages::kUsageOutOfRange);
    if (!wholeNumber(value, megabytes))
        RaiseSwitchUsageError(name, CloneMessages::kUsageOutOfRange);
    Utilities::ConfigurationRef store = settings();
    store.set(Utilities::Keys::kOnlineResizeMb, megabytes);
    store.set(Utilities::Keys::kHaveResizeMb, true);
}

// -ASSIGN=letters: one letter, '-' (none) or '*' (the next free letter) for
// each restored partition in turn.
void handleAssign(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleAssign");
    const char* letters = valueOrNotSupported(name, rest);
    for (int i = 0; letters[i] != '\0'; ++i) {
        const char c = letters[i];
        if (!isLetter(c) && c != '-' && c != '*')
            raiseUsageErrorText(ERROR_SWITCH_USAGE_ASSIGN_FORMAT, "%s", LayoutMessages::kAssignFormat);
        setVolumeLetter(i, static_cast<std::uint8_t>(c));
    }
}

void handleOverrideChecks(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleOverrideChecks");
    requireNone(name, rest);
    layoutOptions().overrideChecks = true;
}

// Switches of the form "none" that write one setting.
struct SettingSwitch {
    const char* name;
    const Utilities::SettingKey<bool>* flag; // or
    const Utilities::SettingKey<int>* number;
    int value;
};

const SettingSwitch kSettingSwitches[] = {
    {"FMBR", nullptr, &Utilities::Keys::kTargetDiskFormat, kTargetDiskFormatMbr},
    {"FGPT", nullptr, &Utilities::Keys::kTargetDiskFormat, kTargetDiskFormatGpt},
    {"FPR", &Utilities::Keys::kForceProportionalResize, nullptr, 1},
    {"FEMAX", &Utilities::Keys::kForceExtendedPartitionSizeToMax, nullptr, 1},
    {"FPVMAX", &Utilities::Keys::kForcePvSizeToMax, nullptr, 1},
    {"FIS", &Utilities::Keys::kFlagIgnoreSafeSize, nullptr, 1},
    {"fngcc", &Utilities::Keys::kForceNoGptCrcCheck, nullptr, 1},
    {"PREOSLAYOUT", &Utilities::Keys::kPreOsLayout, nullptr, 1},
    {"NOPREOSLAYOUT", &Utilities::Keys::kPreOsLayout, nullptr, 0},
    {"FORCEMICROSOFTRESERVED", nullptr, &Utilities::Keys::kCreateMSReserved, 1},
    {"NOMICROSOFTRESERVED", nullptr, &Utilities::Keys::kCreateMSReserved, 0},
    {"CESP", nullptr, &Utilities::Keys::kCreateEFISystem, 1},
    {"DRM", &Utilities::Keys::kDoNotRestoreMSR, nullptr, 1},
    {"IGNORELVM", &Utilities::Keys::kIgnoreLvm, nullptr, 1},
    {"EXTENDLVMACROSSDISKS", &Utilities::Keys::kExtendLvmAcrossDisks, nullptr, 1},
    {"LIMITSWAP", &Utilities::Keys::kLimitSwap, nullptr, 1},
    {"SAMERBLKS", &Utilities::Keys::kSameRBlks, nullptr, 1},
    {"TOUCHSUPER", &Utilities::Keys::kTouchSuper, nullptr, 1},
};

void handleSettingSwitch(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleSettingSwitch");
    requireNone(name, rest);
    for (const SettingSwitch& row : kSettingSwitches) {
        if (!equalNoCase(row.name, name))
            continue;
        if (row.number != nullptr)
            settings().set(*row.number, row.value);
        else
            settings().set(*row.flag, row.value != 0);
        return;
    }
}

const SwitchEntry kRows[] = {
    {"fngcc", &handleSettingSwitch, SwitchPass::ArgumentFiles, 0},
    {"FMBR", &handleSettingSwitch, SwitchPass::Disks, 0},
    {"FGPT", &handleSettingSwitch, SwitchPass::Disks, 0},
    {"FIS", &handleSettingSwitch, SwitchPass::Disks, 0},
    {"IGNORELVM", &handleSettingSwitch, SwitchPass::Disks, 0},
    {"EXTENDLVMACROSSDISKS", &handleSettingSwitch, SwitchPass::Disks, 0},
    {"ALIGN", &handleAlign, SwitchPass::Options, 0},
    {"FPR", &handleSettingSwitch, SwitchPass::Options, 0},
    {"FEMAX", &handleSettingSwitch, SwitchPass::Options, 0},
    {"FPVMAX", &handleSettingSwitch, SwitchPass::Options, 0},
    {"SZE", &handleSze, SwitchPass::Options, 0},
    {"SZEE", &handleSizeMode, SwitchPass::Options, 0},
    {"SZEF", &handleSizeMode, SwitchPass::Options, 0},
    {"SZEL", &handleSizeMode, SwitchPass::Options, 0},
    {"TYPE", &handleType, SwitchPass::Options, 0},
    {"PREOSLAYOUT", &handleSettingSwitch, SwitchPass::Options, 0},
    {"NOPREOSLAYOUT", &handleSettingSwitch, SwitchPass::Options, 0},
    {"FORCEMICROSOFTRESERVED", &handleSettingSwitch, SwitchPass::Options, 0},
    {"NOMICROSOFTRESERVED", &handleSettingSwitch, SwitchPass::Options, 0},
    {"CESP", &handleSettingSwitch, SwitchPass::Options, 0},
    {"DRM", &handleSettingSwitch, SwitchPass::Options, 0},
    {"LIMITSWAP", &handleSettingSwitch, SwitchPass::Options, 0},
    {"SAMERBLKS", &handleSettingSwitch, SwitchPass::Options, 0},
    {"TOUCHSUPER", &handleSettingSwitch, SwitchPass::Options, 0},
    {"onlineResizeMb", &handleOnlineResize, SwitchPass::Options, 0},
    {"ASSIGN", &handleAssign, SwitchPass::Options, 0},
    {"OR", &handleOverrideChecks, SwitchPass::Options, 0},
};

} // namespace

std::string volumeLetterKey(int index)
{
    return Utilities::Keys::kVolumeLetter.at(index).name();
}

std::span<const SwitchEntry> destinationLayoutSwitchRows()
{
    return kRows;
}

} // namespace Tovra
