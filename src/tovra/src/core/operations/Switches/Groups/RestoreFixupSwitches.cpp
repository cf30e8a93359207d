#include "tovra/src/core/operations/Switches/Groups/RestoreFixupSwitches.h"

#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/base/MessageIds/LayoutMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/drivers/ReplacementFiles/ReplacementFiles.h"
#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/operations/Switches/SwitchFiles.h"

#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstring>

namespace Tovra {

namespace {

constexpr const char* kClassName = "RestoreFixupSwitches";

using namespace SwitchForms;

// The three disk-signature switches exclude each other; the same one twice
// is accepted.
void handleDiskSignature(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleDiskSignature");
    requireNone(name, rest);
    const Utilities::SettingKey<bool>* const keys[] = {&Utilities::Keys::kForceDiskSignaturePreserve,
                                                       &Utilities::Keys::kForceDiskSignatureZero,
                                                       &Utilities::Keys::kForceDiskSignatureUpdate};
    const Utilities::SettingKey<bool>* own =
        equalNoCase(name, "FDSP") ? keys[0] : equalNoCase(name, "FDSZ") ? keys[1] : keys[2];
    Utilities::ConfigurationRef store = settings();
    for (const Utilities::SettingKey<bool>* key : keys) {
        if (key != own && store.get(*key))
            raiseUsageErrorText(ERROR_ONLY_SPECIFY_ONE_OF_FDSP_FDSU_AND_FDSZ, "%s",
                                LayoutMessages::kOnlyOneDiskSignatureSwitch);
    }
    store.set(*own, true);
}

void handleBootDrive(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleBootDrive");
    const int drive = atoiValue(requireValue(name, rest));
    if (drive < 1)
        RaiseSwitchUsageError(name, switchUsageOf(name));
    settings().set(Utilities::Keys::kOsBootDriveExternalId, drive - 1);
}

// -REPLACE:search=replacement
void handleReplace(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleReplace");
    if (rest[0] != ':')
        RaiseSwitchUsageError(name, LayoutMessages::kUsageReplace);
    char* const search = rest + 1;
    char* const equals = std::strchr(search, '=');
    if (equals == nullptr || equals == search)
        RaiseSwitchUsageError(name, LayoutMessages::kUsageReplace);
    *equals = '\0';
    // The help text promises a replacement that exists.
    if (!switchFileExists(equals + 1) || !addReplacementFile(search, equals + 1))
        RaiseSwitchUsageError(name, LayoutMessages::kUsageReplace);
}

// -F32 or -F64.
void handleFatSize(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleFatSize");
    EngineRunFlags& flags = engineRunFlags();
    if (std::strcmp(rest, "32") == 0)
        flags.fat32Conversion = true;
    else if (std::strcmp(rest, "64") == 0)
        flags.fat64kClusters = true;
    else
        RaiseSwitchUsageError(name, LayoutMessages::kUsageFatSize);
}

// Switches of the form "none" that set one boolean setting.
struct FlagSwitch {
    const char* name;
    const Utilities::SettingKey<bool>& key;
    bool value;
};

const FlagSwitch kFlagSwitches[] = {
    {"NOIB", Utilities::Keys::kWriteBootTrack, false},
    {"FIXEFIBOOT", Utilities::Keys::kUefiFixEFIBoot, true},
    {"NOUEFI", Utilities::Keys::kUefiDisable, true},
    {"NOUEFIPATH", Utilities::Keys::kUefiPathRetarget, false},
    {"NOTRIM", Utilities::Keys::kTrimSectors, false},
    {"NOLILO", Utilities::Keys::kFlagNoLilo, true},
    {"IVB", Utilities::Keys::kFlagIgnoreVIRIRIZUZ, true},
    {"FTXP", Utilities::Keys::kUpdateRmGuid, false},
    {"FVRPP", Utilities::Keys::kPreserveVistaRP, true},
    {"FFATID", Utilities::Keys::kFlagForceFatID, true},
    {"BFC", Utilities::Keys::kFlagBadBlockCheck, true},
    {"BCID", Utilities::Keys::kBadClusterIdentify, true},
};

void handleFlagSwitch(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleFlagSwitch");
    requireNone(name, rest);
    for (const FlagSwitch& row : kFlagSwitches) {
        if (equalNoCase(row.name, name)) {
            settings().set(row.key, row.value);
            return;
        }
    }
}

// Switches of the form "none" that set one engine option.
bool* optionOf(const char* name)
{
    RestoreFixupOptions& options = restoreFixupOptions();
    EngineRunFlags& flags = engineRunFlags();
    if (equalNoCase(name, "PMBR"))
        return &options.writeSourceMbrFirst;
    if (equalNoCase(name, "NOCONVERT"))
        return &options.noConvert;
    if (equalNoCase(name, "FATLIMIT"))
        return &flags.fatLimit;
    if (equalNoCase(name, "FRO"))
        return &flags.forceCloning;
    return nullptr;
}

void handleOptionSwitch(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleOptionSwitch");
    requireNone(name, rest);
    if (equalNoCase(name, "NOAUTOSKIP"))
        setNoAutoSkip();
    else if (bool* option = optionOf(name))
        *option = true;
}

void handleEaDataFile(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleEaDataFile");
    requireNone(name, rest);
    restoreFixupOptions().eaDataFile = false;
}

// SVB and CONVERTVBP keep whether the disk holds the product's boot
// partition at the moment they are applied.
void handleVirirIzuz(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleVirirIzuz");
    requireNone(name, rest);
    RestoreFixupOptions& options = restoreFixupOptions();
    (equalNoCase(name, "SVB") ? options.virirIzuzPresent : options.virirIzuzConvert) = hasVirirIzuz();
}

const SwitchEntry kRows[] = {
    {"NOCONVERT", &handleOptionSwitch, 11, 0},
    {"BOOTDRIVE", &handleBootDrive, 13, 0},
    {"FRO", &handleOptionSwitch, 13, 0},
    {"FDSP", &handleDiskSignature, 15, 0},
    {"FDSZ", &handleDiskSignature, 15, 0},
    {"FDSU", &handleDiskSignature, 15, 0},
    {"NOIB", &handleFlagSwitch, 15, 0},
    {"PMBR", &handleOptionSwitch, 15, 0},
    {"FIXEFIBOOT", &handleFlagSwitch, 15, 0},
    {"NOUEFI", &handleFlagSwitch, 15, 0},
    {"NOUEFIPATH", &handleFlagSwitch, 15, 0},
    {"NOTRIM", &handleFlagSwitch, 15, 0},
    {"NOLILO", &handleFlagSwitch, 15, 0},
    {"IVB", &handleFlagSwitch, 15, 0},
    {"SVB", &handleVirirIzuz, 15, 0},
    {"CONVERTVBP", &handleVirirIzuz, 15, 0},
    {"FTXP", &handleFlagSwitch, 15, 0},
    {"FVRPP", &handleFlagSwitch, 15, 0},
    {"NOAUTOSKIP", &handleOptionSwitch, 15, 0},
    {"REPLACE", &handleReplace, 15, 0},
    {"E", &handleEaDataFile, 15, 0},
    {"F", &handleFatSize, 15, 0},
    {"FATLIMIT", &handleOptionSwitch, 15, 0},
    {"FFATID", &handleFlagSwitch, 15, 0},
    {"BFC", &handleFlagSwitch, 15, 0},
    {"BCID", &handleFlagSwitch, 15, 0},
};

} // namespace

std::span<const SwitchEntry> restoreFixupSwitchRows()
{
    return kRows;
}

} // namespace Tovra
