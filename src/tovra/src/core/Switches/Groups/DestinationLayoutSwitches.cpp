#include "tovra/src/core/Switches/Groups/DestinationLayoutSwitches.h"

#include "tovra/src/core/Switches/Groups/CloneMessages.h"
#include "tovra/src/core/Switches/Groups/CloneSwitch.h"
#include "tovra/src/core/Switches/Groups/DeviceSwitchMessages.h"
#include "tovra/src/core/Switches/Groups/EngineState.h"
#include "tovra/src/core/Switches/Groups/HandlerForms.h"
#include "tovra/src/core/Switches/Groups/LayoutMessages.h"
#include "tovra/src/core/Switches/Groups/LayoutNeighbours.h"
#include "tovra/src/core/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/Switches/Groups/LayoutState.h"
#include "tovra/src/core/Switches/SwitchMessages.h"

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
        raiseUsageErrorText(0, DeviceSwitchMessages::kSwitchNotSupported, name);
    return rest + 1;
}

void handleAlign(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleAlign");
    const char* value = valueOrNotSupported(name, rest);
    Utilities::ConfigurationRef store = settings();
    store.setBool(kCalculateAlignmentKey, false);
    if (equalNoCase(value, "1MB")) {
        store.setInt64(kTargetAlignmentKey, 1024);
    } else if (equalNoCase(value, "CHS")) {
        store.setInt64(kTargetAlignmentKey, -1);
    } else if (equalNoCase(value, "detect")) {
        store.setBool(kCalculateAlignmentKey, true);
    } else {
        const int kib = atoiValue(value);
        if (kib > 0)
            store.setInt64(kTargetAlignmentKey, kib);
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
        raiseUsageErrorText(0, SwitchMessages::kDuplicateKeyword, "SZE");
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
        settings().setBool(kIgnoreSafeSizeKey, true);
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
    store.setUInt64("Tovra::onlineResizeMb", megabytes);
    store.setBool("Tovra::haveResizeMb", true);
}

// -ASSIGN=letters: one letter, '-' (none) or '*' (the next free letter) for
// each restored partition in turn.
void handleAssign(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleAssign");
    const char* letters = valueOrNotSupported(name, rest);
    Utilities::ConfigurationRef store = settings();
    for (int i = 0; letters[i] != '\0'; ++i) {
        const char c = letters[i];
        if (!isLetter(c) && c != '-' && c != '*')
            raiseUsageErrorText(0, "%s", LayoutMessages::kAssignFormat);
        store.setUInt(volumeLetterKey(i), static_cast<unsigned char>(c));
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
    const char* key;
    enum { Bool, Int } type;
    int value;
};

const SettingSwitch kSettingSwitches[] = {
    {"FMBR", kTargetDiskFormatKey, SettingSwitch::Int, kTargetDiskFormatMbr},
    {"FGPT", kTargetDiskFormatKey, SettingSwitch::Int, kTargetDiskFormatGpt},
    {"FPR", "Tovra::forceProportionalResize", SettingSwitch::Bool, 1},
    {"FEMAX", "force_extended_partition_size_to_max", SettingSwitch::Bool, 1},
    {"FPVMAX", "force_pv_size_to_max", SettingSwitch::Bool, 1},
    {"FIS", kIgnoreSafeSizeKey, SettingSwitch::Bool, 1},
    {"fngcc", "Tovra::ForceNoGptCrcCheck", SettingSwitch::Bool, 1},
    {"PREOSLAYOUT", "Tovra::preOsLayout", SettingSwitch::Bool, 1},
    {"NOPREOSLAYOUT", "Tovra::preOsLayout", SettingSwitch::Bool, 0},
    {"FORCEMICROSOFTRESERVED", "Tovra::CreateMSReserved", SettingSwitch::Int, 1},
    {"NOMICROSOFTRESERVED", "Tovra::CreateMSReserved", SettingSwitch::Int, 0},
    {"CESP", "Tovra::CreateEFISystem", SettingSwitch::Int, 1},
    {"DRM", "Tovra::DoNotRestoreMSR", SettingSwitch::Bool, 1},
    {"IGNORELVM", "Tovra::ignoreLvm", SettingSwitch::Bool, 1},
    {"EXTENDLVMACROSSDISKS", "Tovra::extendLvmAcrossDisks", SettingSwitch::Bool, 1},
    {"LIMITSWAP", "Tovra::limitSwap", SettingSwitch::Bool, 1},
    {"SAMERBLKS", "Tovra::sameRBlks", SettingSwitch::Bool, 1},
    {"TOUCHSUPER", "Tovra::touchSuper", SettingSwitch::Bool, 1},
};

void handleSettingSwitch(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleSettingSwitch");
    requireNone(name, rest);
    for (const SettingSwitch& row : kSettingSwitches) {
        if (!equalNoCase(row.name, name))
            continue;
        if (row.type == SettingSwitch::Int)
            settings().setInt(row.key, row.value);
        else
            settings().setBool(row.key, row.value != 0);
        return;
    }
}

const SwitchEntry kRows[] = {
    {"fngcc", &handleSettingSwitch, 5, 0},
    {"FMBR", &handleSettingSwitch, 13, 0},
    {"FGPT", &handleSettingSwitch, 13, 0},
    {"FIS", &handleSettingSwitch, 13, 0},
    {"IGNORELVM", &handleSettingSwitch, 13, 0},
    {"EXTENDLVMACROSSDISKS", &handleSettingSwitch, 13, 0},
    {"ALIGN", &handleAlign, 15, 0},
    {"FPR", &handleSettingSwitch, 15, 0},
    {"FEMAX", &handleSettingSwitch, 15, 0},
    {"FPVMAX", &handleSettingSwitch, 15, 0},
    {"SZE", &handleSze, 15, 0},
    {"SZEE", &handleSizeMode, 15, 0},
    {"SZEF", &handleSizeMode, 15, 0},
    {"SZEL", &handleSizeMode, 15, 0},
    {"TYPE", &handleType, 15, 0},
    {"PREOSLAYOUT", &handleSettingSwitch, 15, 0},
    {"NOPREOSLAYOUT", &handleSettingSwitch, 15, 0},
    {"FORCEMICROSOFTRESERVED", &handleSettingSwitch, 15, 0},
    {"NOMICROSOFTRESERVED", &handleSettingSwitch, 15, 0},
    {"CESP", &handleSettingSwitch, 15, 0},
    {"DRM", &handleSettingSwitch, 15, 0},
    {"LIMITSWAP", &handleSettingSwitch, 15, 0},
    {"SAMERBLKS", &handleSettingSwitch, 15, 0},
    {"TOUCHSUPER", &handleSettingSwitch, 15, 0},
    {"onlineResizeMb", &handleOnlineResize, 15, 0},
    {"ASSIGN", &handleAssign, 15, 0},
    {"OR", &handleOverrideChecks, 15, 0},
};

} // namespace

std::string volumeLetterKey(int index)
{
    return "Tovra::Volumes." + std::to_string(index) + ".Letter";
}

std::span<const SwitchEntry> destinationLayoutSwitchRows()
{
    return kRows;
}

} // namespace Tovra
