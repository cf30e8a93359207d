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
#include "tovra/src/core/interface/screens/OldTovraUI.h"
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

bool pickerMessagesLinked();

namespace {

// The interfaces that have shown the partitions-exceed-disk warning.
std::set<const OldTovraUI*>& warnedInterfaces()
{
    static std::set<const OldTovraUI*> warned;
    return warned;
}

bool readsBootSignature(ClonePoint& source, ClonePoint& destination, int disk)
{
    ImageDriveRecord& record = destination.getDriveRecord();
    const std::uint8_t saved = record.drive;
    record.drive = static_cast<std::uint8_t>(disk);
    std::vector<std::uint8_t> sector(4096);
    int failed = 1;
    try {
        failed = ReadDiskSectors(nullptr, &destination, record, 0, sector.data(), 1, false, false);
    } catch (...) {
        failed = 1;
    }
    record.drive = saved;
    (void)source;
    if (failed != 0) {
        DebugPrintf("Unable to read disk sectors\n");
        return false;
    }
    if (Core::loadLittleEndian16(sector.data() + 510) != 0xAA55) {
        DebugPrintf("No valid boot signature\n");
        return false;
    }
    return true;
}

bool isOsVolumesDisk(const Disk::DiskDriveRef& drive)
{
    return drive && (drive == getOsVolumesDisk() || dynamic_cast<Disk::DiskDriveOsVolumes*>(drive.get()) != nullptr);
}

// The partitions the program reads from a disk whose first sector names
// none: a volume over the whole disk, a physical volume, a GPT behind a
// damaged protective MBR.
int partitionsReadFromDisk(int disk)
{
    try {
        return int(makeDiskPoint(std::to_string(disk + 1), 0)->getPartitionCount());
    } catch (...) {
        return 0;
    }
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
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

bool askImageDisposition(std::uint32_t bodyId)
{
    const int answer = RequesterMsg(bodyId, 0, 2, 0, BUTTONS_PRESERVE_DELETE_CANCEL, REQ_PRESERVE_IMAGE_TITLE, {});
    if (answer == 2)
        return false;
    ProtectedFiles::setRecoveredImageDisposition(settingsStore(), answer == 0);
    return true;
}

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

int diskHoldingImage(ClonePoint& image)
{
    const std::string name = image.getName();
    if (name.empty())
        return -1;
    if (deviceCommand* device = image.getDevice())
        return device->GetDrive(name);
    return DriveList::diskAndStart(name, nullptr);
}

std::vector<DriveRow> collectDriveRows(ClonePoint& source, ClonePoint& destination, bool chooseDestination,
                                       int imageDisk, bool peerLink)
{
    Core::TraceScope scope("collectDriveRows");
    const TransferOption option = source.getTransferOption();
    const int sourceDisk = source.getDriveRecord().drive;
    const bool sourceIsDisk = option == OPTION_DISK_TO_DISK || option == OPTION_PART_TO_PART;
    const bool raw = source.get(Utilities::Keys::kFlagImageRaw);
    std::vector<DriveRow> rows;
    const int highest = getHighestTovraDiskNumber();
    for (int n = 0; n <= highest; ++n) {
        const Disk::DiskDriveRef drive = getTovraDisk(n, false);
        if (!drive)
            continue;
        TovraDisk* entry = getTovraDiskEntry(n);
        DriveRow row;
        row.number = std::uint16_t(n + 1);
        row.hasGeometry = entry != nullptr && entry->geometry().isValid();
        const std::int64_t bytes = std::max<std::int64_t>(drive->getBytesPerSector(), 1);
        row.totalSectors = drive->getTotalSectors();
        row.sizeMb = std::int32_t(row.totalSectors / std::max<std::int64_t>(1048576 / bytes, 1));
        row.model = trimmed(row.hasGeometry ? entry->geometry().modelNumber() : drive->getModelNumber());
        row.heads = int(drive->getHeads());
        row.sectorsPerTrack = int(drive->getSectorsPerTrack());
        row.dynamic = row.hasGeometry && LocalFindDiskType(n);
        ImageDriveRecord probe;
        probe.drive = std::uint8_t(n);
        row.remote = isRemoteDrive(probe);
        if (row.hasGeometry) {
            try {
                row.partitions = std::int16_t(NormalCheckPartitionInfo(source, destination, chooseDestination, n));
            } catch (const GError&) {
                row.partitions = 0;
            }
        }
        row.isSource = chooseDestination && sourceIsDisk && n == sourceDisk;
        DebugPrintf("Initial flag %s\n", row.hasGeometry ? "true" : "false");
        row.selectable = row.hasGeometry;
        if (row.selectable && chooseDestination && (option == OPTION_PART_TO_PART || option == OPTION_FILE_TO_PART))
            row.selectable = readsBootSignature(source, destination, n);
        if (row.selectable && !chooseDestination && row.partitions == 0 && !raw)
            row.partitions = std::int16_t(partitionsReadFromDisk(n));
        if (row.selectable && !chooseDestination && row.partitions == 0 && !raw) {
            DebugPrintf("No partition table\n");
            row.selectable = false;
        }
        if (row.selectable && chooseDestination && !peerLink && option == OPTION_DISK_TO_DISK) {
            if (n == sourceDisk) {
                DebugPrintf("destination is same as source\n");
                row.selectable = false;
            } else if (disksShareContainer(sourceDisk, n)) {
                DebugPrintf("destination shares a container with source\n");
                row.selectable = false;
            }
        }
        if (row.selectable && chooseDestination && isOsVolumesDisk(drive) &&
            (option == OPTION_DISK_TO_DISK || option == OPTION_FILE_TO_DISK)) {
            DebugPrintf("destination drive cannot be OS Volumes disk\n");
            row.selectable = false;
        } else if (row.selectable && chooseDestination && drive->hasMediumFlag()) {
            DebugPrintf("destination drive is read-only\n");
            row.selectable = false;
        }
        if (chooseDestination && n == imageDisk) {
            row.holdsImage = true;
            // A whole-disk restore would overwrite the image it reads, but
            // for the preserve list's image, which is moved aside first.
            if (row.selectable && option == OPTION_FILE_TO_DISK && !readPreserveList(settingsStore())) {
                DebugPrintf("destination drive holds the image file\n");
                row.selectable = false;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

bool PaintDisplayDriveData(OldTovraUI* ui, ClonePoint* source, ClonePoint* destination, bool chooseDestination,
                           bool fromCommandLine, deviceCommand* peerDevice)
{
    Core::TraceScope scope("PaintDisplayDriveData");
    (void)pickerMessagesLinked();
    const TransferOption option = source->getTransferOption();
    const int imageDisk = chooseDestination && option == OPTION_FILE_TO_DISK ? diskHoldingImage(*source) : -1;
    const std::vector<DriveRow> rows =
        collectDriveRows(*source, *destination, chooseDestination, imageDisk, peerDevice != nullptr);
    const bool anySelectable = std::any_of(rows.begin(), rows.end(), [](const DriveRow& r) { return r.selectable; });
    if (!chooseDestination && !anySelectable) {
        RaiseOrShowError(fromCommandLine, GError::Usage, int(ERROR_NO_VALID_SOURCE_DRIVE));
        return true;
    }
    if (option == OPTION_DISK_TO_DISK && rows.size() < 2) {
        RaiseOrShowError(fromCommandLine, GError::Usage, int(ERROR_ONLY_ONE_DRIVE_CANNOT_CLONE));
        return true;
    }
    ImageDriveRecord& record = (chooseDestination ? destination : source)->getDriveRecord();
    if (fromCommandLine) {
        const CloneArguments& args = cloneArguments();
        const std::string text = chooseDestination ? args.destinationText : args.sourceText;
        const int wanted = std::atoi(text.c_str());
        const auto it =
            std::find_if(rows.begin(), rows.end(), [wanted](const DriveRow& r) { return r.number == wanted; });
        if (wanted < 1 || it == rows.end() || !it->hasGeometry || !it->selectable)
            raiseUsageError(int(ERROR_INVALID_DRIVE_CHOSEN),
                            getMessageText(chooseDestination ? TXT_DESTINATION : TXT_SOURCE).c_str());
        record.drive = std::uint8_t(wanted - 1);
        return false;
    }
    const int chosen = runPicker(chooseDestination, option, rows, peerDevice);
    if (chosen == 0)
        return true;
    const auto picked =
        std::find_if(rows.begin(), rows.end(), [chosen](const DriveRow& r) { return r.number == chosen; });
    if (picked != rows.end() && picked->holdsImage && option == OPTION_FILE_TO_DISK &&
        !askImageDisposition(REQ_DISK_CONFLICT_NEED_RFS))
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
