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
    {"NOCONVERT", &handleOptionSwitch, SwitchPass::RunMode, 0},
    {"BOOTDRIVE", &handleBootDrive, SwitchPass::Disks, 0},
    {"FRO", &handleOptionSwitch, SwitchPass::Disks, 0},
    {"FDSP", &handleDiskSignature, SwitchPass::Options, 0},
    {"FDSZ", &handleDiskSignature, SwitchPass::Options, 0},
    {"FDSU", &handleDiskSignature, SwitchPass::Options, 0},
    {"NOIB", &handleFlagSwitch, SwitchPass::Options, 0},
    {"PMBR", &handleOptionSwitch, SwitchPass::Options, 0},
    {"FIXEFIBOOT", &handleFlagSwitch, SwitchPass::Options, 0},
    {"NOUEFI", &handleFlagSwitch, SwitchPass::Options, 0},
    {"NOUEFIPATH", &handleFlagSwitch, SwitchPass::Options, 0},
    {"NOTRIM", &handleFlagSwitch, SwitchPass::Options, 0},
    {"NOLILO", &handleFlagSwitch, SwitchPass::Options, 0},
    {"IVB", &handleFlagSwitch, SwitchPass::Options, 0},
    {"SVB", &handleVirirIzuz, SwitchPass::Options, 0},
    {"CONVERTVBP", &handleVirirIzuz, SwitchPass::Options, 0},
    {"FTXP", &handleFlagSwitch, SwitchPass::Options, 0},
    {"FVRPP", &handleFlagSwitch, SwitchPass::Options, 0},
    {"NOAUTOSKIP", &handleOptionSwitch, SwitchPass::Options, 0},
    {"REPLACE", &handleReplace, SwitchPass::Options, 0},
    {"E", &handleEaDataFile, SwitchPass::Options, 0},
    {"F", &handleFatSize, SwitchPass::Options, 0},
    {"FATLIMIT", &handleOptionSwitch, SwitchPass::Options, 0},
    {"FFATID", &handleFlagSwitch, SwitchPass::Options, 0},
    {"BFC", &handleFlagSwitch, SwitchPass::Options, 0},
    {"BCID", &handleFlagSwitch, SwitchPass::Options, 0},
};

} // namespace

std::span<const SwitchEntry> restoreFixupSwitchRows()
{
    return kRows;
}

} // namespace Tovra
