#include "tovra/src/core/operations/OperationSetup/OperationSetups.h"

#include "Core/Reports/FileStream.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/CRCImageMessageIds.h"
#include "tovra/src/core/base/MessageIds/FileRequesterMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/boot/VirtualFloppy/VirtualFloppy.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/network/Dispatch/Remote.h"
#include "tovra/src/core/network/PeerDisks/PeerDeviceView.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"
#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"
#include "tovra/src/core/operations/CopyOperations/VirtualImage.h"
#include "tovra/src/core/operations/OperationSetup/DestinationCheck.h"
#include "tovra/src/core/operations/OperationSetup/DestinationGate.h"
#include "tovra/src/core/operations/OperationSetup/DiskChoice.h"
#include "tovra/src/core/operations/OperationSetup/ImageChoice.h"
#include "tovra/src/core/operations/OperationSetup/OperationChooser.h"
#include "tovra/src/core/operations/OperationSetup/PartitionChoice.h"
#include "tovra/src/core/operations/Switches/Groups/ImmediateSwitches.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <memory>
#include <string>

namespace Tovra {

namespace {

using Points = std::unique_ptr<ClonePoint>;

// A run given its operation by switches: the pickers check the disks,
// partitions and images the switches name instead of asking.
bool named()
{
    return cloneArguments().commandLineOperation;
}

// Every back-out: the points made so far go (with their owners), the
// status line is cleared. A run given its operation by switches has nothing
// to go back to: it ends with exit code 1 (the reason shown already).
ClonePoint* backOut()
{
    getOperationChooser().showStatusMessage("");
    if (TovraState* state = getTovraState(Corvane::CorvaneMgr::getStaticHandle()); state != nullptr && named())
        state->requestExit(1);
    return nullptr;
}

// A source disk the switches name, with no partitions to read, says so
// before the pickers' rules (a partition operation's are checked once its
// partitions are picked).
bool namedSourceAccepted(ClonePoint& disk, TransferOption option)
{
    if (option == OPTION_PART_TO_PART || option == OPTION_PART_TO_FILE || option == OPTION_CHECK_DISK ||
        disk.getPartitionCount() != 0 || disk.get(Utilities::Keys::kFlagImageRaw))
        return true;
    ShowErrorMessage(int(ERROR_DRIVE_HAS_NO_PARTITIONS));
    return false;
}

// The disk the user picks (or the switches name), with its drive data; none
// when cancelled. With a source the pick is that source's destination.
Points pickDisk(TransferOption option, ClonePoint* source)
{
    const bool chooseDestination = source != nullptr;
    ClonePoint probeSource;
    ClonePoint probeDestination;
    probeSource.setTransferOption(option);
    ClonePoint* from = chooseDestination ? source : &probeSource;
    // A disk the switches name: its number checked first, so that a text
    // that is none, or a disk that is not there, says so.
    Points point;
    if (named()) {
        const CloneArguments& args = cloneArguments();
        point = makeDiskPoint(chooseDestination ? args.destinationText : args.sourceText, chooseDestination ? 1 : 0);
        if (!chooseDestination) {
            checkSourceTable(*point);
            if (!namedSourceAccepted(*point, option))
                return nullptr;
        }
    }
    if (named() ? chooseNamedDisk(*from, probeDestination, chooseDestination, false)
                : getOperationChooser().pickDisk(*from, probeDestination, chooseDestination))
        return nullptr;
    const int disk = (chooseDestination ? probeDestination : probeSource).getDriveRecord().drive;
    if (point == nullptr || int(point->getDriveRecord().drive) != disk) {
        point = makeDiskPoint(std::to_string(disk + 1), chooseDestination ? 1 : 0);
        if (!chooseDestination)
            checkSourceTable(*point);
    }
    point->setTransferOption(option);
    // A disk of the peer is reached through it from the start: the checks
    // after the pick (the destination computer's firmware among them) ask
    // the peer.
    if (const std::shared_ptr<remoteMasterDeviceCommand> peer = peerMasterDevice();
        peer != nullptr && point->getDevice() == nullptr && isRemoteDrive(point->getDriveRecord()))
        point->setDevice(new PeerDeviceView(peer), true);
    if (TovraState* state = getTovraState(Corvane::CorvaneMgr::getStaticHandle()))
        state->disksInUse().insert(disk);
    return point;
}

// The source with its destination attached; both are the caller's.
ClonePoint* attach(Points source, Points destination)
{
    destination->setTransferOption(source->getTransferOption());
    source->setSink(destination.release());
    return source.release();
}

bool isVirtual(const Points& point)
{
    return dynamic_cast<VirtualImage*>(point.get()) != nullptr;
}

// An operation on a virtual disk runs as the operation on a disk.
TransferOption virtualDiskOption(TransferOption option)
{
    switch (option) {
    case OPTION_FILE_TO_DISK:
    case OPTION_DISK_TO_FILE:
    case OPTION_PART_TO_FILE:
        return OPTION_DISK_TO_DISK;
    case OPTION_FILE_TO_PART:
        return OPTION_PART_TO_PART;
    case OPTION_CHECK_FILE:
        return OPTION_CHECK_DISK;
    case OPTION_CRC32_DUMP_CREATE:
        return OPTION_CRC32_DISK_CREATE;
    case OPTION_CRC32_DUMP_VERIFY:
        return OPTION_CRC32_DISK_VERIFY;
    default:
        return option;
    }
}

// The operation's code for a virtual disk; raises under "-MP", which
// serves image files only.
void takeVirtualDiskOption(ClonePoint& point)
{
    if (settingsFlag(Utilities::Keys::kMp))
        raiseUsageError(int(ERROR_NO_MP_ON_VIRTUAL_DISK));
    const TransferOption option = virtualDiskOption(point.getTransferOption());
    point.setTransferOption(option);
    getOperationChooser().setSelectedOperationMode(static_cast<unsigned short>(option));
}

// A disk image made with "-LVM" needs the source's compatibility volume.
bool lvmSourceAccepted(ClonePoint& source)
{
    if (!source.get(Utilities::Keys::kFlagImageLVM) || hasLvmCompatibilityRecord(source))
        return true;
    getOperationChooser().showMessageOk(REQ_GENERIC_ERROR_TITLE, MSG_LVM_VOLUME_NOT_DETECTED);
    return false;
}

void refuseBootImageSwitch()
{
    if (settingsFlag(Utilities::Keys::kFlagImageBoot))
        raiseUsageError(int(ERROR_PARTITION_IB_ID_NOT_VALID_SWITCHES));
}

void refuseLvmSwitch(ClonePoint& source)
{
    if (source.get(Utilities::Keys::kFlagImageLVM))
        raiseUsageError(int(ERROR_LVM_NOT_VALID_SWITCH));
}

// The partition the user picks from the point made current; false when
// cancelled.
bool pickSourcePartition(ClonePoint& source)
{
    const int number = named() ? chooseNamedPartition(source, nullptr, false)
                               : getOperationChooser().pickPartition(source, nullptr, false);
    if (number == 0)
        return false;
    source.setCurrentVolume(std::uint32_t(number - 1));
    return true;
}

bool pickDestinationPartition(ClonePoint& source, ClonePoint& destination)
{
    const int number = named() ? chooseNamedPartition(source, &destination, true)
                               : getOperationChooser().pickPartition(source, &destination, true);
    if (number == 0)
        return false;
    destination.setCurrentVolume(std::uint32_t(number - 1));
    return true;
}

// A capture's image: chosen in the file requester, its partitions checked;
// a virtual disk is written as a disk, with the sizes of the sizing screen.
ClonePoint* attachImageDestination(Points source)
{
    // An image the switches name is checked for its place and room against
    // the partitions as the copy takes them: those are checked first.
    if (named()) {
        ClonePoint none;
        if (!checkSourcePartitions(*source, none))
            return backOut();
    }
    Points destination(selectDestinationImage(source.get(), nullptr, source->getTransferOption()));
    if (destination == nullptr)
        return backOut();
    destination->setTransferOption(source->getTransferOption());
    if (!named() && !checkSourcePartitions(*source, *destination))
        return backOut();
    if (isVirtual(destination)) {
        takeVirtualDiskOption(*source);
        if (!checkDestination(*source, *destination))
            return backOut();
    }
    return attach(std::move(source), std::move(destination));
}

ClonePoint* setUpDiskCopy()
{
    Points source = pickDisk(OPTION_DISK_TO_DISK, nullptr);
    if (source == nullptr || !lvmSourceAccepted(*source))
        return backOut();
    Points destination = pickDisk(OPTION_DISK_TO_DISK, source.get());
    if (destination == nullptr)
        return backOut();
    chooseTargetDiskFormat(*source, *destination);
    if (!checkSourcePartitions(*source, *destination) || !checkSpanningVolumes(*destination) ||
        !checkDestination(*source, *destination))
        return backOut();
    return attach(std::move(source), std::move(destination));
}

ClonePoint* setUpDiskCapture()
{
    Points source = pickDisk(OPTION_DISK_TO_FILE, nullptr);
    if (source == nullptr || !lvmSourceAccepted(*source))
        return backOut();
    return attachImageDestination(std::move(source));
}

// The image a restore or check reads: the one the switches name, a
// TovraCast session's by the name it was joined under.
Points selectImageToRead(TransferOption option)
{
    const bool check = option == OPTION_CHECK_FILE;
    std::string name = cloneArguments().sourceText;
    Utilities::ConfigurationRef store = settingsStore();
    if (!check && name.rfind("@MC", 0) == 0 && store && store.has(Utilities::Keys::kDumpFile))
        name = store.get(Utilities::Keys::kDumpFile);
    return Points(selectSourceImage(named(), name, nullptr, check, option));
}

ClonePoint* setUpDiskRestore()
{
    Points source = selectImageToRead(OPTION_FILE_TO_DISK);
    if (source == nullptr)
        return backOut();
    source->setTransferOption(OPTION_FILE_TO_DISK);
    if (isVirtual(source))
        takeVirtualDiskOption(*source);
    Points destination = pickDisk(source->getTransferOption(), source.get());
    if (destination == nullptr)
        return backOut();
    chooseTargetDiskFormat(*source, *destination);
    if (!checkSpanningVolumes(*destination) || !checkDestination(*source, *destination))
        return backOut();
    return attach(std::move(source), std::move(destination));
}

ClonePoint* setUpPartitionCopy()
{
    refuseBootImageSwitch();
    Points source = pickDisk(OPTION_PART_TO_PART, nullptr);
    if (source == nullptr)
        return backOut();
    refuseLvmSwitch(*source);
    if (!pickSourcePartition(*source))
        return backOut();
    ImageDriveRecord& record = source->getDriveRecord();
    for (std::size_t i = 0; i < record.partitions.size(); ++i) {
        std::uint8_t& bits = record.partitions[i].flagInp;
        bits = i == source->getCurrentVolume() ? std::uint8_t(bits | 0x3) : std::uint8_t(bits & ~0x3u);
    }
    Points destination = pickDisk(OPTION_PART_TO_PART, source.get());
    if (destination == nullptr)
        return backOut();
    SortPartitionTable(destination->getDriveRecord(), true);
    if (!checkSourcePartitions(*source, *destination) || !pickDestinationPartition(*source, *destination))
        return backOut();
    return attach(std::move(source), std::move(destination));
}

ClonePoint* setUpPartitionCapture()
{
    refuseBootImageSwitch();
    Points source = pickDisk(OPTION_PART_TO_FILE, nullptr);
    if (source == nullptr)
        return backOut();
    refuseLvmSwitch(*source);
    ImageDriveRecord& record = source->getDriveRecord();
    for (ImagePartitionRecord& entry : record.partitions)
        entry.flagInp &= std::uint8_t(~0x3u);
    if (named())
        markNamedPartitions(*source, record, record);
    else if (getOperationChooser().pickPartitions(*source, record))
        return backOut();
    return attachImageDestination(std::move(source));
}

ClonePoint* setUpPartitionRestore()
{
    Points source = selectImageToRead(OPTION_FILE_TO_PART);
    if (source == nullptr)
        return backOut();
    source->setTransferOption(OPTION_FILE_TO_PART);
    if (isVirtual(source))
        takeVirtualDiskOption(*source);
    SortPartitionTable(source->getDriveRecord(), true);
    if (!pickSourcePartition(*source))
        return backOut();
    Points destination = pickDisk(source->getTransferOption(), source.get());
    if (destination == nullptr)
        return backOut();
    SortPartitionTable(destination->getDriveRecord(), true);
    if (!pickDestinationPartition(*source, *destination))
        return backOut();
    return attach(std::move(source), std::move(destination));
}

ClonePoint* setUpDiskCheck()
{
    Points source = pickDisk(OPTION_CHECK_DISK, nullptr);
    if (source == nullptr)
        return backOut();
    return attach(std::move(source), std::make_unique<ClonePoint>());
}

ClonePoint* setUpImageCheck()
{
    Points source = selectImageToRead(OPTION_CHECK_FILE);
    if (source == nullptr)
        return backOut();
    source->setTransferOption(OPTION_CHECK_FILE);
    if (!AskToProceed(QUESTION_IMAGE_FILE_INTEGRITY_CHECK, true))
        return backOut();
    // A virtual disk is checked as a disk.
    if (isVirtual(source))
        takeVirtualDiskOption(*source);
    return attach(std::move(source), std::make_unique<ClonePoint>());
}

// The CRC-32 list of a disk (70, 71) or of one of its partitions (74, 75).
ClonePoint* setUpCrcList(TransferOption option)
{
    Points source = pickDisk(option, nullptr);
    if (source == nullptr)
        return backOut();
    Points list(makeCrcImage());
    if (list == nullptr)
        return backOut();
    const bool partition = option == OPTION_CRC32_PART_CREATE || option == OPTION_CRC32_PART_VERIFY;
    if (partition && !pickSourcePartition(*source))
        return backOut();
    const bool create = option == OPTION_CRC32_DISK_CREATE || option == OPTION_CRC32_PART_CREATE;
    const std::uint32_t question = create      ? QUESTION_GENERATE_ASCII_CRC32_FILE
                                   : partition ? QUESTION_PROCEED_PARTITION_VERIFY
                                               : QUESTION_PROCEED_DISK_VERIFY;
    if (!AskToProceed(question, true))
        return backOut();
    return attach(std::move(source), std::move(list));
}

// The image of a CRC-32 list operation (create or verify) with its list;
// none when the user backs out. Runs without menus raise the selection
// error when the image cannot take the list, the proceed error on No.
ClonePoint* setUpCrcDumpList(std::uint32_t question, bool verify, std::uint32_t selectionError,
                             std::uint32_t proceedError)
{
    Core::TraceScope scope("setUpCrcDumpList");
    const std::uint32_t titleId =
        peerMasterDevice() != nullptr ? FILEREQ_CHECK_REMOTE_IMAGE_NAME_TITLE : FILEREQ_DISK_IMAGE_NAME_TITLE;
    const std::string title = getMessageText(titleId);
    const CloneArguments& given = cloneArguments();
    const TransferOption option = verify ? OPTION_CRC32_DUMP_VERIFY : OPTION_CRC32_DUMP_CREATE;
    Points image(chooseImage(1, title.c_str(), given.commandLineOperation, given.sourceText, nullptr, nullptr, option));
    if (image == nullptr)
        return backOut();
    Points list(makeCrcImage());
    image->setTransferOption(option);
    list->setTransferOption(option);
    getOperationChooser().setSelectedOperationMode(static_cast<unsigned short>(option));
    // A list to verify against must be there to be read.
    bool loaded = !verify;
    if (verify) {
        Core::fileStream file;
        loaded = file.open(static_cast<CRCImage&>(*list).getListName(), std::ios_base::in | std::ios_base::binary);
    }
    const bool batchRun = given.commandLineOperation || legacyRunFlags().batch;
    if (isVirtual(image)) {
        // A virtual disk's list is made as a disk's.
        takeVirtualDiskOption(*image);
        list->setTransferOption(image->getTransferOption());
    } else if (auto* tov = dynamic_cast<TovImage*>(image.get()); tov != nullptr && loaded) {
        // The engine reads the list from the image.
        tov->setCRCImage(list.release());
    } else {
        if (!loaded)
            showErrorText(getMessageText(ERROR_CANNOT_OPEN_CRC_FILE).c_str());
        if (!batchRun || !loaded)
            return backOut();
        raiseUsageError(int(selectionError));
    }
    if (!AskToProceed(question, true)) {
        if (auto* tov = dynamic_cast<TovImage*>(image.get()))
            tov->set(Utilities::Keys::kIsAutoName, false);
        if (batchRun && loaded)
            raiseUsageError(int(proceedError));
        return backOut();
    }
    if (list != nullptr)
        return attach(std::move(image), std::move(list));
    return image.release();
}

ClonePoint* setUp(TransferOption option)
{
    switch (option) {
    case OPTION_DISK_TO_DISK:
        return setUpDiskCopy();
    case OPTION_DISK_TO_FILE:
        return setUpDiskCapture();
    case OPTION_FILE_TO_DISK:
        return setUpDiskRestore();
    case OPTION_PART_TO_PART:
        return setUpPartitionCopy();
    case OPTION_PART_TO_FILE:
        return setUpPartitionCapture();
    case OPTION_FILE_TO_PART:
        return setUpPartitionRestore();
    case OPTION_CHECK_DISK:
        return setUpDiskCheck();
    case OPTION_CHECK_FILE:
        return setUpImageCheck();
    case OPTION_CRC32_DISK_CREATE:
    case OPTION_CRC32_DISK_VERIFY:
    case OPTION_CRC32_PART_CREATE:
    case OPTION_CRC32_PART_VERIFY:
        return setUpCrcList(option);
    case OPTION_CRC32_DUMP_CREATE:
        return setUpCrcDumpList(QUESTION_CREATE_ASCII_CRC32_FILE, false, ERROR_BATCH_IMAGE_SELECT_FAIL,
                                ERROR_BATCH_ASKSURE_FAIL);
    case OPTION_CRC32_DUMP_VERIFY:
        return setUpCrcDumpList(QUESTION_PROCEED_DUMP_VERIFY, true, ERROR_BATCH_CRC32_FAIL, ERROR_BATCH_CRC32_FAIL);
    default:
        return nullptr;
    }
}

// "-MP" shares a restore's image with its peers: only a restore from an
// image file or a multicast session may use it.
void checkMulticastPeerUse(ClonePoint* source)
{
    if (source == nullptr || !settingsFlag(Utilities::Keys::kMp))
        return;
    const TransferOption option = source->getTransferOption();
    const int type = source->getDevice() != nullptr ? source->getDevice()->getDeviceType() : -1;
    if ((option == OPTION_FILE_TO_DISK || option == OPTION_FILE_TO_PART) &&
        (type == kDeviceImageFile || type == kDeviceMulticast))
        return;
    delete source->getSink();
    delete source;
    raiseUsageError(int(ERROR_INVALID_MP_USE));
}

// Every operation set up, whichever its road, passes the one gate before
// anything is written; a refusal takes the points with it.
void passGate(ClonePoint* source)
{
    if (source == nullptr)
        return;
    try {
        DestinationGate::pass(*source);
    } catch (...) {
        delete source->getSink();
        delete source;
        throw;
    }
}

} // namespace

ClonePoint* dispatchOperation(TransferOption option, ClonePoint* remote)
{
    Core::TraceScope scope("dispatchOperation");
    // The peer's device: the session's, which the remote point handed over.
    const std::shared_ptr<remoteMasterDeviceCommand> peer = remote != nullptr ? peerMasterDevice() : nullptr;
    getOperationChooser().setSelectedOperationMode(static_cast<unsigned short>(option));
    restoreSwitchPartitionSizes();
    ClonePoint* source = setUp(option);
    checkMulticastPeerUse(source);
    passGate(source);
    if (source != nullptr && peer != nullptr && dynamic_cast<Remote*>(source) == nullptr &&
        dynamic_cast<Remote*>(source->getSink()) == nullptr) {
        // A disk of the peer is reached through it (both points of a copy
        // between two of its disks); a point that has a device of its own
        // keeps it.
        for (ClonePoint* point : {source->getSink(), source})
            if (point != nullptr && point->getDevice() == nullptr && isRemoteDrive(point->getDriveRecord()))
                point->setDevice(new PeerDeviceView(peer), true);
    }
    return source;
}

} // namespace Tovra
