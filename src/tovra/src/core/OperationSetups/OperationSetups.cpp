#include "tovra/src/core/OperationSetups/OperationSetups.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/Version/Version.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/CopyOperations/OperationPoints.h"
#include "tovra/src/core/CopyOperations/SourceChecks.h"
#include "tovra/src/core/CopyOperations/VirtualImage.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/LegacyInterface.h"
#include "tovra/src/core/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/OperationSetups/Neighbours/SizingScreens.h"
#include "tovra/src/core/Pickers/DrivePicker.h"
#include "tovra/src/core/RunState/TovraState.h"
#include "tovra/src/core/screens/OperationDetails.h"
#include "tovra/src/core/screens/Questions.h"
#include "tovra/src/core/Switches/Groups/ImmediateSwitches.h"
#include "tovra/src/core/TransferOptions.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Win32/Firewall/Firewall.h"

#include <memory>
#include <string>

namespace Tovra {

namespace {

// Every back-out: the points made so far go, the status line is cleared.
ClonePoint* backOut(OldTovraUI& ui)
{
    ui.showStatusMessage("");
    return nullptr;
}

// The disk the user picks, with its drive data; none when cancelled.
std::unique_ptr<ClonePoint> pickDisk(OldTovraUI& ui, std::int32_t option, ClonePoint* source)
{
    const bool chooseDestination = source != nullptr;
    ClonePoint probeSource;
    ClonePoint probeDestination;
    probeSource.setTransferOption(option);
    ClonePoint* from = chooseDestination ? source : &probeSource;
    if (PaintDisplayDriveData(&ui, from, &probeDestination, chooseDestination, false, nullptr))
        return nullptr;
    const int disk = (chooseDestination ? probeDestination : probeSource).getDriveRecord().drive;
    std::unique_ptr<ClonePoint> point = makeDiskPoint(std::to_string(disk + 1), chooseDestination ? 1 : 0);
    point->setTransferOption(option);
    if (TovraState* state = getTovraState(Corvane::CorvaneMgr::getStaticHandle()))
        state->disksInUse().insert(disk);
    return point;
}

// The source with its destination attached; both are the caller's.
ClonePoint* attach(std::unique_ptr<ClonePoint> source, std::unique_ptr<ClonePoint> destination)
{
    source->setSink(destination.release());
    return source.release();
}

ClonePoint* setUpDiskCapture(OldTovraUI& ui)
{
    std::unique_ptr<ClonePoint> source = pickDisk(ui, OPTION_DISK_TO_FILE, nullptr);
    if (source == nullptr)
        return backOut(ui);
    std::unique_ptr<ClonePoint> destination(ui.selectDestinationImage(source.get(), nullptr, nullptr));
    if (destination == nullptr)
        return backOut(ui);
    // A virtual disk is written as a disk: its sizes are the sizing screen's.
    if (dynamic_cast<VirtualImage*>(destination.get()) != nullptr) {
        needsSizingScreens(ui, OPTION_DISK_TO_DISK);
        return nullptr;
    }
    destination->setTransferOption(source->getTransferOption());
    if (!checkSourcePartitions(*source, *destination))
        return backOut(ui);
    return attach(std::move(source), std::move(destination));
}

ClonePoint* setUpDiskCheck(OldTovraUI& ui)
{
    std::unique_ptr<ClonePoint> source = pickDisk(ui, OPTION_CHECK_DISK, nullptr);
    if (source == nullptr)
        return backOut(ui);
    return attach(std::move(source), std::make_unique<ClonePoint>());
}

ClonePoint* setUpImageCheck(OldTovraUI& ui)
{
    std::unique_ptr<ClonePoint> source(ui.selectSourceImage(false, std::string(), nullptr, true, nullptr));
    if (source == nullptr)
        return backOut(ui);
    source->setTransferOption(OPTION_CHECK_FILE);
    if (!AskToProceed(QUESTION_IMAGE_FILE_INTEGRITY_CHECK, true))
        return backOut(ui);
    // A virtual disk is checked as a disk.
    if (dynamic_cast<VirtualImage*>(source.get()) != nullptr) {
        source->setTransferOption(OPTION_CHECK_DISK);
        ui.setSelectedOperationMode(OPTION_CHECK_DISK);
    }
    return attach(std::move(source), std::make_unique<ClonePoint>());
}

ClonePoint* setUpDiskCrc(OldTovraUI& ui, std::int32_t option)
{
    std::unique_ptr<ClonePoint> source = pickDisk(ui, option, nullptr);
    if (source == nullptr)
        return backOut(ui);
    std::unique_ptr<ClonePoint> list(OldTovraUI::makeCrcImage());
    if (list == nullptr)
        return backOut(ui);
    list->setTransferOption(option);
    const bool create = option == std::int32_t(OPTION_CRC32_DISK_CREATE);
    if (!AskToProceed(create ? QUESTION_GENERATE_ASCII_CRC32_FILE : QUESTION_PROCEED_DISK_VERIFY, true))
        return backOut(ui);
    return attach(std::move(source), std::move(list));
}

} // namespace

ClonePoint* dispatchOperation(OldTovraUI& ui, std::int32_t option, ClonePoint* remote)
{
    Core::TraceScope scope("dispatchOperation");
    (void)remote; // sessions with a peer are set up by their own switches
    ui.setSelectedOperationMode(static_cast<unsigned short>(option));
    if (needsSizingScreens(ui, option))
        return nullptr;
    switch (std::uint32_t(option)) {
    case OPTION_DISK_TO_FILE:
        return setUpDiskCapture(ui);
    case OPTION_CHECK_DISK:
        return setUpDiskCheck(ui);
    case OPTION_CHECK_FILE:
        return setUpImageCheck(ui);
    case OPTION_CRC32_DISK_CREATE:
    case OPTION_CRC32_DISK_VERIFY:
        return setUpDiskCrc(ui, option);
    default:
        return nullptr;
    }
}

void allowNetworkAccess(const char* programPath)
{
    Core::TraceScope scope("allowNetworkAccess");
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (!settings || !settings.getBool(kFirewallManipulationKey, true) || !Hal::isAtLeastWindowsXP() ||
        !Win32::isFirewallEnabled())
        return;
    // The firewall is the user's: it changes only after a yes.
    if (!AskYesNoMsg(QUESTION_ADD_FIREWALL_RULE, false, 0))
        return;
    if (Win32::authoriseApplication(programPath != nullptr ? programPath : "", "Duziz32 Network Access"))
        return;
    if (!AskToProceed(QUESTION_FIREWALL_RULE_NOT_INSTALLED, true))
        raiseUserError(int(ERROR_MCAST_CANNOT_INSTALL_FIREWALL_RULE));
}

} // namespace Tovra
