#include "tovra/src/core/interface/Pickers/DrivePicker.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/OsVolumesDisk/DiskDriveOsVolumes.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/DiskTable/TovraDisk.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/targets/DriveList/DriveList.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/interface/screens/ScreenWindows.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

namespace Tovra {

namespace {

// The interfaces that have shown the partitions-exceed-disk warning.
std::set<const LegacyInterface*>& warnedInterfaces()
{
    static std::set<const LegacyInterface*> warned;
    return warned;
}

// The window's list of disks; the row to preselect, or none.
ListItem* fillList(DriveWindow& window, const std::vector<DriveRow>& rows, deviceCommand* peerDevice)
{
    ListItem* preselected = nullptr;
    bool preselectedHoldsImage = false;
    const std::string local = getMessageText(LOCAL_TXT);
    for (const DriveRow& row : rows) {
        if (!row.hasGeometry)
            continue;
        const std::string key = std::to_string(row.number);
        ListItem* item = ListView::AddItem(
            &window.list, key.c_str(), 0,
            {{LVI_ALIGN, 2}, {LVI_NOSELECT, !row.selectable}, {LVI_COLOUR, row.selectable && row.holdsImage ? 12 : 0}});
        if (item == nullptr)
            continue;
        std::string location = local;
        if (row.remote) {
            location.clear();
            if (peerDevice != nullptr) {
                remoteComm* link = peerDevice->getRemoteComm();
                location = link != nullptr ? link->name() : std::string();
                if (location.empty())
                    location = getMessageText(REMOTE_TXT);
            }
        }
        const auto cell = [&](int column, const std::string& text, int align) {
            ListView::AddItem(&window.list, key.c_str(), column, {{LVI_TEXT, text.c_str()}, {LVI_ALIGN, align}});
        };
        const std::int64_t perCylinder = std::int64_t(row.heads) * row.sectorsPerTrack;
        cell(1, plainText(location), 1);
        cell(2, plainText(row.model), 1);
        cell(3, std::to_string(row.sizeMb), 2);
        cell(4, getMessageText(row.dynamic ? DLG_DRIVE_TXT_DYNAMICTYPE : DLG_DRIVE_TXT_BASICTYPE), 1);
        cell(5, std::to_string(perCylinder > 0 ? row.totalSectors / perCylinder : 0), 2);
        cell(6, std::to_string(row.heads), 2);
        cell(7, std::to_string(row.sectorsPerTrack), 2);
        // A later selectable row replaces a preselected one that holds the
        // image; the source's own disk is never offered first.
        if (row.selectable && !row.isSource && (preselected == nullptr || preselectedHoldsImage)) {
            preselected = item;
            preselectedHoldsImage = row.holdsImage;
        }
    }
    return preselected;
}

// The picker window; the chosen 1-based disk number, 0 when cancelled.
int runPicker(bool chooseDestination, TransferOption option, const std::vector<DriveRow>& rows,
              deviceCommand* peerDevice)
{
    int diskCount = 0;
    for (const DriveRow& row : rows)
        diskCount += row.hasGeometry ? 1 : 0;
    const int shown = std::min(int(rows.size()), 8);
    DriveWindow window;
    Window::Open(&window, 0,
                 {{CTL_WIDTH, 525},
                  {CTL_HEIGHT, 20 * shown + 120},
                  {CTL_X, 60},
                  {CTL_Y, 95},
                  {CTL_TITLEMSG,
                   unsigned(chooseDestination ? DLG_DRIVE_SELECT_LOCAL_DEST_TITLE : DLG_DRIVE_SELECT_LOCAL_SRC_TITLE)},
                  {WIN_MODAL, 1}});
    static const std::int32_t kTitles[] = {
        int(DLG_DRIVE_TXT_DRIVE), int(DLG_DRIVE_TXT_DRIVE_LOC_TYPE), int(DLG_DRIVE_TXT_DRIVE_MAKE),
        int(DLG_DRIVE_TXT_SIZE),  int(DLG_DRIVE_TXT_TYPE),           int(DLG_DRIVE_TXT_CYLINDERS),
        int(DLG_DRIVE_TXT_HEADS), int(DLG_DRIVE_TXT_SECTORS),        0};
    static const std::int32_t kWidths[] = {35, 70, 125, 70, 50, 70, 38, 38, 0};
    ListView::Open(&window.list, 0,
                   {{CTL_WIDTH, 500},
                    {CTL_HEIGHT, 24 * shown + 22},
                    {CTL_X, 10},
                    {CTL_Y, 10},
                    {CTL_PARENT, static_cast<System*>(&window)},
                    {CTL_TITLEMSG, unsigned(DLG_DRIVE_DRIVE_LIST_TITLE)},
                    {LVT_RESERVED134, 8},
                    {LVT_CLICKMARK, 1},
                    {LVT_MARKCURSOR, 1},
                    {LVT_COLTITLES, kTitles},
                    {LVT_COLWIDTHS, kWidths}});
    ListItem* preselected = fillList(window, rows, peerDevice);
    const auto close = [&window]() {
        Button::Close(&window.ok);
        Button::Close(&window.cancel);
        ListView::FreeItems(&window.list);
        ListView::Close(&window.list);
        Window::Close(&window);
    };
    if (option == OPTION_DISK_TO_DISK && diskCount < 2) {
        ShowErrorMessage(int(ERROR_ONLY_ONE_DRIVE_CANNOT_CLONE));
        close();
        return 0;
    }
    const int buttonY = 20 * shown + 70;
    openPickerButtons(window, window.ok, window.cancel, 132, 292, buttonY, 90);
    PickerScope picker(close);
    if (preselected != nullptr) {
        ListView::ToggleMark(&window.list, preselected);
        ListView::SelectItem(&window.list, preselected, true);
        focusControl(window.list);
    } else {
        Button::Paint(&window.ok);
    }
    int chosen = 0;
    if (window.list.firstItem == nullptr) {
        ShowErrorMessage(int(ERROR_NO_DISK_DRIVES_DETECTED));
    } else {
        for (;;) {
            if (Button::WasPressed(&window.ok)) {
                ListItem* row = window.list.selectedItem != nullptr ? window.list.selectedItem : window.list.cursorItem;
                if (row != nullptr && ListView::IsSelectable(&window.list, row)) {
                    chosen = std::atoi(row->text.c_str());
                    break;
                }
            }
            if (Button::WasPressed(&window.cancel) || window.escaped)
                break;
            if (window.list.selectedItem != nullptr)
                window.selection = std::atoi(window.list.selectedItem->text.c_str());
            IdleTick();
        }
    }
    return chosen;
}

} // namespace

PickerScope::PickerScope(std::function<void()> close)
    : saved_(SaveUpdateState(uiState().root)), close_(std::move(close))
{
    FlushKeyboard();
}

PickerScope::~PickerScope()
{
    RestoreUpdateState(uiState().root, saved_);
    if (close_)
        close_();
}

void openPickerButtons(Window& window, Button& ok, Button& cancel, int okX, int cancelX, int y, int width)
{
    const auto open = [&](Button& button, int x, const char* title, char hotKey, int id) {
        Button::Open(&button, 0,
                     {{CTL_WIDTH, width},
                      {CTL_HEIGHT, 22},
                      {CTL_X, x},
                      {CTL_Y, y},
                      {CTL_TITLE, title},
                      {CTL_HOTKEY, unsigned(hotKey)},
                      {CTL_PARENT, static_cast<System*>(&window)},
                      {CTL_ID, id}});
    };
    open(ok, okX, "&OK", 'o', 1);
    open(cancel, cancelX, "&Cancel", 'c', 2);
}

bool PaintDisplayDriveData(LegacyInterface* ui, ClonePoint* source, ClonePoint* destination, bool chooseDestination,
                           bool fromCommandLine, deviceCommand* peerDevice)
{
    Core::TraceScope scope("PaintDisplayDriveData");
    if (fromCommandLine)
        return chooseNamedDisk(*source, *destination, chooseDestination, peerDevice != nullptr);
    const TransferOption option = source->getTransferOption();
    const std::vector<DriveRow> rows = driveRowsFor(*source, *destination, chooseDestination, peerDevice != nullptr);
    if (driveRowsRefused(rows, option, chooseDestination, false))
        return true;
    ImageDriveRecord& record = (chooseDestination ? destination : source)->getDriveRecord();
    const int chosen = runPicker(chooseDestination, option, rows, peerDevice);
    if (chosen == 0)
        return true;
    const auto picked =
        std::find_if(rows.begin(), rows.end(), [chosen](const DriveRow& r) { return r.number == chosen; });
    if (picked != rows.end() && picked->holdsImage && option == OPTION_FILE_TO_DISK &&
        !imageDispositionAccepted(REQ_DISK_CONFLICT_NEED_RFS))
        return true;
    record.drive = std::uint8_t(chosen - 1);
    if (!chooseDestination && partitionsExceedDisk(chosen - 1) && warnedInterfaces().insert(ui).second) {
        const std::string question = getMessageText(MSG_PARTITION_EXCEEDS_DISK_SIZE) + getMessageText(QUESTION_PROCEED);
        if (!AskYesNo(question.c_str(), 0, false, 0))
            raiseUserError(int(ERROR_PARTITION_EXCEEDS_DISK_SIZE));
    }
    return false;
}

} // namespace Tovra
