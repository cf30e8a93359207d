#include "tovra/src/core/operations/OperationSetup/DestinationCheck.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Efi/Uefi.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/boot/UefiEntries/TovraEfiVariables.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/FreeSpace.h"
#include "tovra/src/core/destination/DestinationLayout/LayoutWriter.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"
#include "tovra/src/core/operations/CopyOperations/WithoutConversion.h"
#include "tovra/src/core/operations/OperationSetup/OperationChooser.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tovra {

namespace {

constexpr std::int64_t kSectorsPerMb = 2048;

// Partition indexes whose size settings are kept (the most a disk numbers).
constexpr int kSizedPartitions = 256;

using SizeSettings = std::map<int, std::string>;

// The size settings of the partitions as they stand.
SizeSettings currentSizes()
{
    SizeSettings given;
    Utilities::ConfigurationRef store = settingsStore();
    for (int i = 0; i < kSizedPartitions; ++i)
        if (store.has(Utilities::Keys::kVolumeSize.at(i)))
            given[i] = store.get(Utilities::Keys::kVolumeSize.at(i));
    return given;
}

void putSizes(const SizeSettings& sizes)
{
    Utilities::ConfigurationRef store = settingsStore();
    for (int i = 0; i < kSizedPartitions; ++i) {
        const auto key = Utilities::Keys::kVolumeSize.at(i);
        const auto found = sizes.find(i);
        if (found != sizes.end())
            store.set(key, found->second);
        else if (store.has(key))
            store.get()->remove(key.name());
    }
}

// The size settings as the switches left them, taken before the first
// operation chosen from the menus: each layout pass and each accepted
// sizing screen changes them for its own operation only.
const SizeSettings& switchSizes()
{
    static const SizeSettings sizes = currentSizes();
    return sizes;
}

// While the destination's layout is planned to be checked and shown: on
// every way out its record is put back as the disk is, and the size
// settings as the pass found them. The copy plans again from both, and a
// partition this pass stopped at its largest size would be held at its
// source's size by the next pass.
class PlanningScope {
public:
    explicit PlanningScope(ClonePoint& destination)
        : destination_(destination), present_(destination.getDriveRecord()), sizes_(currentSizes())
    {
    }
    ~PlanningScope()
    {
        destination_.getDriveRecord() = present_;
        putSizes(sizes_);
    }
    PlanningScope(const PlanningScope&) = delete;
    PlanningScope& operator=(const PlanningScope&) = delete;

private:
    ClonePoint& destination_;
    const ImageDriveRecord present_;
    const SizeSettings sizes_;
};

// The partitioning-scheme settings a conversion sets, as the switches left
// them: a conversion is for its own operation only, the next disk copy or
// restore is asked again.
const std::map<std::string, std::optional<std::string>>& switchSchemeSettings()
{
    static const std::map<std::string, std::optional<std::string>> given = [] {
        std::map<std::string, std::optional<std::string>> kept;
        Utilities::ConfigurationRef store = settingsStore();
        for (const char* name : {Utilities::Keys::kTargetDiskFormat.name(), Utilities::Keys::kCreateEFISystem.name(),
                                 Utilities::Keys::kCreateMSReserved.name(), Utilities::Keys::kDoNotRestoreMSR.name()})
            kept[name] = store.get()->has(name) ? std::optional(store.get()->getRawString(name)) : std::nullopt;
        return kept;
    }();
    return given;
}

// The conversion to GPT is what leaves too little room: the source fits
// with its MBR table kept.
bool fitsWithoutConversion(ClonePoint& source, ClonePoint& destination, const ImageDriveRecord& from,
                           const ImageDriveRecord& to)
{
    if (!restoreFixupOptions().convertedToGpt)
        return false;
    try {
        const WithoutConversion trial(source, destination, from, to);
        return AllocateSpaceToPartitions(source, destination, false, false);
    } catch (const GError&) {
        return false;
    }
}

// The sizing screen over the layout planned; true when it was cancelled or
// nobody could review it, which a destination the switches name raises.
bool reviewSizes(ClonePoint& source, ClonePoint& destination, bool named)
{
    if (named && namedSizesTakenUnasked())
        return false;
    const bool cancelled = getOperationChooser().pickSizes(source, destination, named);
    if (named && cancelled)
        raiseUsageError(int(ERROR_BATCH_PARTITION_DATA_FAIL));
    return cancelled;
}

struct PlannedLayout {
    const ClonePoint* destination = nullptr;
    std::vector<ImagePartitionRecord> partitions;
};

PlannedLayout& plannedLayout()
{
    static PlannedLayout layout;
    return layout;
}

} // namespace

const std::vector<ImagePartitionRecord>* plannedLayoutOf(const ClonePoint& destination)
{
    const PlannedLayout& layout = plannedLayout();
    return layout.destination == &destination ? &layout.partitions : nullptr;
}

bool namedSizesTakenUnasked()
{
    const LegacyRunFlags& flags = legacyRunFlags();
    return flags.batch || flags.blind || flags.wizard || engineRunFlags().sureMode || isScriptMode();
}

bool namedSizesQuestionAccepted(ClonePoint& source)
{
    if (layoutFlags().beyondBiosRange)
        return AskToProceed(QUESTION_OUT_OF_BIOS_RANGE, true);
    return !source.get(Utilities::Keys::kFlagImageAll) && AskToProceed(QUESTION_PARTITION_SIZES_CORRECT, true);
}

void restoreSwitchPartitionSizes()
{
    Utilities::ConfigurationRef store = settingsStore();
    for (const auto& [name, value] : switchSchemeSettings()) {
        if (value)
            store.get()->setString(name, *value);
        else if (store.get()->has(name))
            store.get()->remove(name);
    }
    putSizes(switchSizes());
}

bool checkDestination(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("checkDestination");
    // A destination the switches name: a layout that does not fit ends the
    // run with its error, as the pickers' refusals do.
    const bool named = cloneArguments().commandLineOperation;
    plannedLayout() = {};
    // A volume that cannot be rescaled to the destination's sectors is
    // refused for that before its room is reckoned.
    checkSectorSizes(source, destination, -1);
    ImageDriveRecord& from = source.getDriveRecord();
    markFixedSizePartitions(from);
    SortPartitionTable(from, true);
    std::vector<ImagePartitionRecord> proposed;
    std::vector<ImagePartitionRecord> accepted;
    std::vector<bool> resizable;
    bool cancelled = false;
    {
        const ImageDriveRecord present = destination.getDriveRecord();
        const ImageDriveRecord sorted = from;
        const PlanningScope planning(destination);
        bool planned = false;
        std::string refusal;
        try {
            planned = AllocateSpaceToPartitions(source, destination, named, false);
        } catch (const GError& refused) {
            if (named && !fitsWithoutConversion(source, destination, sorted, present))
                throw;
            refusal = refused.getText();
        }
        if (!planned) {
            // The conversion's system partitions are what takes the room.
            if (fitsWithoutConversion(source, destination, sorted, present)) {
                if (named)
                    raiseUserError(static_cast<int>(ERROR_CONVERSION_NEEDS_ROOM));
                refusal = getMessageText(ERROR_CONVERSION_NEEDS_ROOM);
            }
            if (!refusal.empty())
                showErrorText(refusal.c_str());
            return false;
        }
        proposed = destination.getDriveRecord().partitions;
        cancelled = reviewSizes(source, destination, named);
        accepted = destination.getDriveRecord().partitions;
        for (std::size_t i = 0; i < from.partitions.size(); ++i)
            resizable.push_back(canResizePartition(source, destination, from, i, false));
    }
    if (cancelled)
        return false;
    plannedLayout() = {&destination, accepted};
    bool changed = accepted.size() != proposed.size();
    for (std::size_t i = 0; !changed && i < accepted.size(); ++i)
        changed = accepted[i].sectorCount != proposed[i].sectorCount;
    if (!changed)
        return true;
    // Every size as accepted: a partition left as proposed must not take
    // the room another one gave up.
    for (std::size_t i = 0; i < accepted.size() && i < resizable.size(); ++i)
        if (resizable[i])
            setVolumeSizeCode(int(i), accepted[i].sectorCount / kSectorsPerMb);
    return true;
}

WritingLayout planWritingLayout(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("planWritingLayout");
    ImageDriveRecord& from = source.getDriveRecord();
    SortPartitionTable(from, true);
    const ImageDriveRecord sorted = from;
    const ImageDriveRecord present = destination.getDriveRecord();
    const PlanningScope planning(destination);
    try {
        AllocateSpaceToPartitions(source, destination, true, false);
    } catch (const GError&) {
        if (fitsWithoutConversion(source, destination, sorted, present)) {
            raiseUserError(static_cast<int>(ERROR_CONVERSION_NEEDS_ROOM));
        }
        throw;
    }
    WritingLayout layout;
    layout.partitions = destination.getDriveRecord().partitions;
    layout.sectorsUsed = destination.getDriveRecord().sectorsUsed;
    layout.extendedArea = planExtendedArea(source, destination);
    return layout;
}

bool checkSpanningVolumes(ClonePoint& destination)
{
    Core::TraceScope scope("checkSpanningVolumes");
    Disk::VolumeContainerManager* containers = volumeContainerService();
    const int drive = int(destination.getDriveRecord().drive);
    const std::shared_ptr<Disk::PartitionNode> root = getDiskRootNode(drive);
    const std::shared_ptr<Disk::BlockDevice> disk = root ? root->getBlockDevice() : nullptr;
    if (containers == nullptr || disk == nullptr)
        return true;
    const Disk::DiskDriveDescriptor* own = disk->getDiskDrive();
    for (const Disk::PartitionNodePtr& volume : containers->getAllVolumes(drive)) {
        const std::shared_ptr<Disk::BlockDevice> device = volume ? volume->getBlockDevice() : nullptr;
        if (device == nullptr)
            continue;
        for (const Disk::DiskExtent& extent : device->getExtents()) {
            if (extent.drive == nullptr || extent.drive == own)
                continue;
            // A batch run continues; Quit is the answer with nobody to ask.
            if (!legacyRunFlags().batch && !getOperationChooser().keepSpanningVolumes())
                return false;
            break;
        }
    }
    return true;
}

namespace {

constexpr std::int64_t kLargestMbrSectors = 4294967295LL;

bool uefiComputer(ClonePoint& point)
{
    TovraEfiVariables variables(&point);
    Efi::Uefi uefi(variables);
    return uefi.isAvailable();
}

// The source as an MBR disk: the reserved partition left out.
void convertToMbr(Utilities::ConfigurationRef& store, ClonePoint& source)
{
    store.set(Utilities::Keys::kTargetDiskFormat, int(kFormatBiosDisk));
    store.set(Utilities::Keys::kDoNotRestoreMSR, true);
    removeMsrPartitions(source.getDriveRecord());
}

} // namespace

void chooseTargetDiskFormat(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("chooseTargetDiskFormat");
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    if (!store)
        return;
    (void)switchSchemeSettings();
    restoreFixupOptions().convertedToGpt = false;
    if (store.get(Utilities::Keys::kTargetDiskFormat) != kTargetDiskFormatAutomatic)
        return;
    ImageDriveRecord& record = source.getDriveRecord();
    const bool offer = !restoreFixupOptions().noConvert;
    const bool uefi = uefiComputer(destination);
    if (uefi && record.diskFormat == kFormatBiosDisk && !record.hasPartitionFlag4()) {
        if (!offer || !AskToProceed(QUESTION_CONVERT_BIOS_TO_UEFI, true))
            return;
        if (store.get(Utilities::Keys::kCreateMSReserved) == -1)
            store.set(Utilities::Keys::kCreateMSReserved, 1);
        store.set(Utilities::Keys::kTargetDiskFormat, int(kFormatGptDisk));
        if (source.get(Utilities::Keys::kCreateEFISystem) != 1 && (record.flags & DF_GPT_EFI) == 0)
            store.set(Utilities::Keys::kCreateEFISystem, 1);
        restoreFixupOptions().convertedToGpt = true;
        return;
    }
    // A GPT disk of a UEFI computer: an image whose capture saved its boot
    // variables, or a disk copied from one (onto a peer's BIOS disk).
    const bool ofUefi = Efi::Uefi::hasBootVariables(record.extraProperties) ||
                        (source.getTransferOption() == OPTION_DISK_TO_DISK && uefiComputer(source));
    if (uefi || record.diskFormat != kFormatGptDisk || !ofUefi ||
        destination.getDriveRecord().totalSectors > kLargestMbrSectors)
        return;
    const bool reserved = hasMsrPartition(record);
    std::size_t count = record.partitions.size();
    if (count > 0 && reserved && store.get(Utilities::Keys::kDoNotRestoreMSR))
        --count;
    if (count <= 4) {
        if (offer && AskToProceed(QUESTION_CONVERT_UEFI_TO_BIOS, true))
            convertToMbr(store, source);
        return;
    }
    if (reserved && !store.get(Utilities::Keys::kDoNotRestoreMSR) && count - 1 <= 4) {
        if (!offer || !AskToProceed(QUESTION_CONVERT_UEFI_TO_BIOS, true))
            return;
        if (!AskToProceed(ERROR_REMOVE_MSR_PARTITION_FOR_CONVERSION, true))
            raiseUsageError(int(ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE1));
        convertToMbr(store, source);
        if (record.partitions.size() > 4)
            raiseUsageError(int(ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE1));
        return;
    }
    if (!AskToProceed(ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE, true))
        raiseUsageError(int(ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE1));
}

} // namespace Tovra
