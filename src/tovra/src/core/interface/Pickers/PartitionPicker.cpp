#include "tovra/src/core/interface/Pickers/PartitionPicker.h"

#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/NewPartition.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/targets/DriveList/DriveList.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/base/MessageIds/HelpMessageIds.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/interface/Pickers/DrivePicker.h"
#include "tovra/src/core/interface/Pickers/PartitionListWindow.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/interface/screens/ScreenWindows.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/system/Text.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Tovra {

namespace {

std::string formatted(std::uint32_t id, const char* a, const char* b, int number)
{
    const std::string pattern = getMessageText(id);
    std::vector<char> out(pattern.size() + 64);
    if (b != nullptr)
        std::snprintf(out.data(), out.size(), pattern.c_str(), a, b, number);
    else
        std::snprintf(out.data(), out.size(), pattern.c_str(), a, number);
    return out.data();
}

// A destination row that cannot be chosen says why on the status line
// (the first such row; the NEW row is always offered).
bool showFirstRefusal(LegacyInterface& ui, const DestinationChecks& checks, int newIndex)
{
    for (std::size_t i = 0; i < checks.rows.size(); ++i) {
        const PartitionChoice& c = checks.rows[i];
        if (c.selectable || int(i) == newIndex || c.reason == 0)
            continue;
        std::string reason = getMessageText(c.reason);
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        std::vector<char> text(reason.size() + 64);
        std::snprintf(text.data(), text.size(), getMessageText(MSG_PARTITION_NOT_OFFERED).c_str(), int(i + 1),
                      reason.c_str());
        ui.showStatusMessage(text.data());
        return true;
    }
    return false;
}

std::string basicOrDynamic(const ImageDriveRecord& record)
{
    const bool dynamic = !record.partitions.empty() && (record.partitions[0].gflags & CF_DYNAMIC) != 0;
    return getMessageText(dynamic ? DLG_DRIVE_TXT_DYNAMICTYPE : DLG_DRIVE_TXT_BASICTYPE);
}

std::string typeText(const ImagePartitionRecord& entry)
{
    if (entry.gflags & CF_DYNAMIC)
        return getMessageText((entry.flagInp & 4) != 0 ? DLG_PARTITION_TXT_MIRROR : DLG_PARTITION_TXT_SIMPLE);
    if (isLvmPartitionHandled(entry)) {
        const Utilities::PropertySet& p = entry.extraProperties;
        const std::string lv = p.contains(Disk::PID_LV_TYPE) ? p[Disk::PID_LV_TYPE].getString() : std::string();
        if (lv == "mirror")
            return getMessageText(DLG_PARTITION_TXT_LVM_MIRROR);
        if (lv == "snapshot")
            return getMessageText(DLG_PARTITION_TXT_LVM_SNAPSHOT);
        if (lv == "striped" && p.contains(Disk::PID_LV_STRIPE_COUNT) && p[Disk::PID_LV_STRIPE_COUNT].getInt32() >= 2)
            return getMessageText(DLG_PARTITION_TXT_LVM_STRIPED);
        return getMessageText(DLG_PARTITION_TXT_LVM);
    }
    return getMessageText(entry.extended ? DLG_PARTITION_TXT_LOGICAL : DLG_PARTITION_TXT_PRIMARY);
}

// GPT drives have no Type column.
Columns columnsFor(bool multiple, bool gpt)
{
    Columns c;
    const auto add = [&c](std::uint32_t title, int width) { c.add(title, width); };
    add(multiple ? DLG_PARTITION_TXT_NEWLINE_PART : DLG_PARTITION_TXT_PART, gpt ? 45 : 50);
    if (!gpt)
        add(multiple ? DLG_PARTITION_TXT_NEWLINE_TYPE : DLG_PARTITION_TXT_TYPE, 50);
    add(multiple ? DLG_PARTITION_TXT_NEWLINE_LETTER : DLG_PARTITION_TXT_LETTER, gpt ? 115 : multiple ? 50 : 55);
    add(multiple ? DLG_PARTITION_TXT_NEWLINE_ID : DLG_PARTITION_TXT_ID, gpt ? 45 : 55);
    add(multiple ? DLG_PARTITION_TXT_NEWLINE_DESC : DLG_PARTITION_TXT_DESCRIPTION, 85);
    add(multiple ? DLG_PARTITION_TXT_NEWLINE_VOLUME : DLG_PARTITION_TXT_LABEL, 70);
    add(multiple ? DLG_PARTITION_TXT_NEWLINE_SIZE : DLG_PARTITION_TXT_SIZE, 70);
    add(multiple ? DLG_PARTITION_TXT_NEWLINE_DATA_SIZE : DLG_PARTITION_TXT_DATA_SIZE, multiple ? 80 : gpt ? 75 : 70);
    c.end();
    return c;
}

// Cell columns of a row: Type is left out on GPT drives.
struct CellColumns {
    int type, letter, id, description, label, size, data;
};
CellColumns cellColumns(bool gpt)
{
    return gpt ? CellColumns{-1, 1, 2, 3, 4, 5, 6} : CellColumns{1, 2, 3, 4, 5, 6, 7};
}

ListItem* addRow(ListView& list, const PartitionRow& row, bool gpt, bool selectable, int colour)
{
    ListItem* item = ListView::AddItem(&list, row.part.c_str(), 0,
                                       {{LVI_ALIGN, 2}, {LVI_NOSELECT, !selectable}, {LVI_COLOUR, colour}});
    const CellColumns c = cellColumns(gpt);
    addCell(list, row.part, c.type, row.type, 1);
    addCell(list, row.part, c.letter, row.letter, 1);
    addCell(list, row.part, c.id, row.id, 1);
    addCell(list, row.part, c.description, plainText(row.description), 1);
    addCell(list, row.part, c.label, plainText(row.label), 1);
    addCell(list, row.part, c.size, std::to_string(row.sizeMb), 2);
    addCell(list, row.part, c.data, std::to_string(row.dataMb), 2);
    return item;
}

// The free-space, separator and total rows; freeText empty leaves the
// free-space row out.
void addSummary(ListView& list, bool gpt, const std::string& freeText, InputBox* freeBox, std::int64_t totalMb,
                std::int64_t dataMb)
{
    const CellColumns c = cellColumns(gpt);
    // The rows' keys: the free, separator and total rows.
    const std::string freeKey = getMessageText(TXT_TAB_CHAR_001);
    const std::string separatorKey = getMessageText(TXT_TAB_CHAR_002);
    const std::string totalKey = getMessageText(TXT_TAB_CHAR_003);
    if (!freeText.empty() || freeBox != nullptr) {
        ListView::AddItem(&list, freeKey.c_str(), 0, {{LVI_NOSELECT, 1}});
        addCell(list, freeKey.c_str(), c.label, getMessageText(FORMATED_TXT_FREE), 1);
        if (freeBox != nullptr)
            ListView::AddItem(&list, freeKey.c_str(), c.size, {{LVI_CONTROL, static_cast<System*>(freeBox)}});
        else
            addCell(list, freeKey.c_str(), c.size, summaryNumber(freeText), 2);
    }
    ListView::AddItem(&list, separatorKey.c_str(), 0, {{LVI_NOSELECT, 1}, {LVI_SEPARATOR, 1}});
    ListView::AddItem(&list, totalKey.c_str(), 0, {{LVI_NOSELECT, 1}});
    addCell(list, totalKey.c_str(), c.label, getMessageText(FORMATED_TXT_TOTAL), 1);
    addCell(list, totalKey.c_str(), c.size, summaryNumber(std::to_string(totalMb)), 2);
    addCell(list, totalKey.c_str(), c.data, summaryNumber(std::to_string(dataMb)), 2);
}

} // namespace

void addCell(ListView& list, const std::string& key, int column, const std::string& text, int align)
{
    if (column >= 0)
        ListView::AddItem(&list, key.c_str(), column, {{LVI_TEXT, text.c_str()}, {LVI_ALIGN, align}});
}

std::string summaryNumber(const std::string& value)
{
    return "|c00" + value;
}

void openPickerWindow(Window& window, ListView& list, Button& ok, Button& cancel, const std::string& title, int n,
                      const Columns& columns, std::uint32_t listTag)
{
    Window::Open(&window, 0,
                 {{CTL_WIDTH, 545},
                  {CTL_HEIGHT, std::min(22 * n + 166, 310)},
                  {CTL_X, 45},
                  {CTL_Y, 95},
                  {CTL_TITLE, title.c_str()},
                  {WIN_MODAL, 1}});
    ListView::Open(&list, 0,
                   {{CTL_WIDTH, 525},
                    {CTL_HEIGHT, std::min(22 * n + 66, 230)},
                    {CTL_X, 10},
                    {CTL_Y, 10},
                    {CTL_PARENT, static_cast<System*>(&window)},
                    {CTL_TITLEMSG, unsigned(DLG_PARTITION_LIST_TITLE)},
                    {LVT_COLTITLES, columns.titles.data()},
                    {LVT_COLWIDTHS, columns.widths.data()},
                    {listTag, 1}});
    openPickerButtons(window, ok, cancel, 110, 310, std::min(22 * n + 116, 260), 100);
}

void closePickerWindow(Window& window, ListView& list, Button& ok, Button& cancel)
{
    Button::Close(&ok);
    Button::Close(&cancel);
    ListView::FreeItems(&list);
    ListView::Close(&list);
    Window::Close(&window);
}

std::unique_ptr<InputBox> openCellBox(Window& window, ListView& list, const std::string& text, CellBox kind)
{
    auto box = std::make_unique<InputBox>();
    InputBox::Open(box.get(), 0,
                   {{CTL_WIDTH, 50},
                    {CTL_HEIGHT, 13},
                    {CTL_PARENT, static_cast<System*>(&window)},
                    {CTL_OWNER, static_cast<System*>(&list)},
                    {CTL_NOSHOW, 1},
                    {CTL_ID, kind.id},
                    {CTL_DISABLED, kind.disabled},
                    {IBT_MAXCHARS, kind.maxChars},
                    {IBT_DIGITS, kind.digits},
                    {IBT_ENTERONLEAVE, kind.enterOnLeave}});
    box->SetText(text.c_str(), false);
    return box;
}

std::int64_t dataSizeMb(std::int64_t usedSectors)
{
    if (usedSectors <= 0)
        return 0;
    return usedSectors < 2048 ? 1 : usedSectors / 2048;
}

PartitionRow partitionRow(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                          std::size_t index)
{
    ImagePartitionRecord& entry = record.partitions[index];
    PartitionRow row;
    row.part = std::to_string(index + 1);
    if (record.diskFormat != kFormatGptDisk)
        row.type = typeText(entry);
    const Utilities::PropertySet& p = entry.extraProperties;
    if (p.contains(Disk::PID_VOLUME_DRIVE_LETTER))
        row.letter = ExtLib::ucs2ToNarrow(p[Disk::PID_VOLUME_DRIVE_LETTER].getUcs2String());
    if ((entry.gflags & CF_DYNAMIC) && record.diskFormat != kFormatGptDisk)
        row.letter = std::string(1, char('A' + entry.flagInp / 8));
    char id[8];
    std::snprintf(id, sizeof id, "%2.2x", unsigned(entry.systemId));
    row.id = id;
    char type[20] = {};
    GetPartType(entry, type, sizeof type);
    row.description = type;
    std::vector<char> label(4096, '\0');
    GetPartName(source, destination, record, side, entry, label.data(), label.size(), false);
    row.label = label.data();
    row.sizeMb = entry.sectorCount / 2048;
    row.dataMb = dataSizeMb(entry.sectorsUsed);
    return row;
}

bool SelectMultiplePartitions(LegacyInterface* ui, ClonePoint* imagePoint, ClonePoint* second, ImageDriveRecord* record,
                              ImageDriveRecord* selection, int nameArgument, bool fromCommandLine)
{
    Core::TraceScope scope("SelectMultiplePartitions");
    ImageDriveRecord& drive = *record;
    ImageDriveRecord& marked = selection != nullptr ? *selection : drive;
    const int n = int(drive.partitions.size());
    if (fromCommandLine) {
        markNamedPartitions(*imagePoint, drive, marked);
        return false;
    }
    if (ui == nullptr || !ui->screensOpen() || n == 0)
        return true;
    const bool gpt = drive.diskFormat == kFormatGptDisk;
    const std::string title =
        formatted(MSG_SELECT_SOURCE_PARTITION, basicOrDynamic(drive).c_str(), nullptr, int(drive.drive) + 1);
    Part3Window window;
    const Columns columns = columnsFor(true, gpt);
    openPickerWindow(window, window.list, window.ok, window.cancel, title, n, columns, LVT_MULTISELECT);
    ClonePoint& other = second != nullptr ? *second : *imagePoint;
    ListItem* first = nullptr;
    std::int64_t used = 0;
    for (int i = 0; i < n; ++i) {
        const PartitionRow row = partitionRow(*imagePoint, other, drive, nameArgument, std::size_t(i));
        ListItem* item = addRow(window.list, row, gpt, true, 0);
        if (first == nullptr)
            first = item;
        used += drive.partitions[std::size_t(i)].sectorsUsed;
    }
    const std::int64_t free = (drive.totalSectors - drive.sectorsUsed) / 2048;
    addSummary(window.list, gpt, free < 0 ? "***" : std::to_string(free), nullptr, drive.totalSectors / 2048,
               dataSizeMb(used));
    ListView::Redraw(&window.list);
    if (n == 1 && first != nullptr) {
        ListView::ToggleMark(&window.list, first);
        ListView::SelectItem(&window.list, first, true);
        System::Enable(&window.ok);
    } else {
        System::Disable(&window.ok);
        window.list.cursorItem = first; // keys start at the first row
    }
    focusControl(window.list);
    PickerScope picker([&window] { closePickerWindow(window, window.list, window.ok, window.cancel); });
    bool cancelled = true;
    for (;;) {
        IdleTick();
        bool anyMarked = false;
        for (ListItem* item = window.list.firstItem; item != nullptr; item = item->next)
            anyMarked = anyMarked || (item->state & 2) != 0;
        if (window.list.highlightedItem != nullptr || anyMarked)
            System::Enable(&window.ok);
        else
            System::Disable(&window.ok);
        if (Button::WasPressed(&window.ok)) {
            int i = 0;
            for (ListItem* item = window.list.firstItem; item != nullptr && i < n; item = item->next, ++i)
                if ((item->state & 2) != 0 && std::size_t(i) < marked.partitions.size())
                    marked.partitions[std::size_t(i)].flagInp |= 3;
            cancelled = false;
            break;
        }
        if (Button::WasPressed(&window.cancel) || window.escaped)
            break;
    }
    return cancelled;
}

int SelectSinglePartition(LegacyInterface* ui, ClonePoint* source, ClonePoint* destination, bool forDestination,
                          bool fromCommandLine)
{
    Core::TraceScope scope("SelectSinglePartition");
    if (fromCommandLine)
        return chooseNamedPartition(*source, destination, forDestination);
    ClonePoint& picked = forDestination ? *destination : *source;
    ClonePoint& other = destination != nullptr ? *destination : *source;
    ImageDriveRecord& t = picked.getDriveRecord();
    const TransferOption option = source->getTransferOption();
    PartitionOffer offer(*source, destination, forDestination, false);
    int& newIndex = offer.newIndex;
    const DestinationChecks& checks = offer.checks;
    const auto dropNew = [&offer]() { offer.dropNew(); };
    const int n = int(t.partitions.size());
    if (ui == nullptr || !ui->screensOpen() || n == 0) {
        dropNew();
        return 0;
    }

    const bool gpt = t.diskFormat == kFormatGptDisk;
    const bool fromImage = !forDestination && option == OPTION_FILE_TO_PART;
    const std::string role = getMessageText(forDestination ? TXT_DESTINATION : TXT_SOURCE);
    const std::string title = fromImage ? formatted(MSG_SELECT_PARTITION_FROM_IMAGE, role.c_str(), nullptr, 0)
                                        : formatted(MSG_SELECT_PARTITION_FROM_DRIVE, role.c_str(),
                                                    basicOrDynamic(t).c_str(), int(t.drive) + 1);
    PartitionListWindow window(source, destination);
    const Columns columns = columnsFor(false, gpt);
    openPickerWindow(window, window.list, window.ok, window.cancel, title, n, columns, LVT_MARKCURSOR);
    ListItem* initial = nullptr;
    bool initialWarned = false;
    ListItem* newRow = nullptr;
    std::int64_t used = 0;
    std::int64_t sizes = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t index = std::size_t(i);
        const PartitionChoice& c = checks.rows[index];
        PartitionRow row = partitionRow(*source, other, t, forDestination ? 1 : 0, index);
        sizes += t.partitions[index].sectorCount;
        if (i == newIndex) {
            row.part = getMessageText(TXT_NEW_PARTITION);
            row.label = getMessageText(Ntfs::TXT_NO_NAME);
            row.dataMb = 0;
        } else {
            used += t.partitions[index].sectorsUsed;
        }
        ListItem* item = nullptr;
        if (i == newIndex) {
            const CellColumns cc = cellColumns(gpt);
            item = ListView::AddItem(&window.list, row.part.c_str(), 0, {{LVI_ALIGN, 2}});
            addCell(window.list, row.part, cc.type, row.type, 1);
            addCell(window.list, row.part, cc.letter, row.letter, 1);
            const bool fixed = !canResizePartition(*source, *destination, source->getDriveRecord(),
                                                   source->getCurrentVolume(), fromCommandLine) ||
                               IsDiagnosticId(t.partitions[index].systemId);
            window.idBox = openCellBox(window, window.list, row.id, {0, true, 8});
            window.typeBox = openCellBox(window, window.list, row.description, {0, true, 26});
            window.sizeBox = openCellBox(window, window.list, std::to_string(row.sizeMb), {i + 1, fixed, 8});
            ListView::AddItem(&window.list, row.part.c_str(), cc.id,
                              {{LVI_CONTROL, static_cast<System*>(window.idBox.get())}});
            ListView::AddItem(&window.list, row.part.c_str(), cc.description,
                              {{LVI_CONTROL, static_cast<System*>(window.typeBox.get())}});
            addCell(window.list, row.part, cc.label, plainText(row.label), 1);
            ListView::AddItem(&window.list, row.part.c_str(), cc.size,
                              {{LVI_CONTROL, static_cast<System*>(window.sizeBox.get())}});
            addCell(window.list, row.part, cc.data, "0", 2);
            if (item != nullptr)
                item->userPointer = window.sizeBox.get();
            newRow = item;
        } else {
            item = addRow(window.list, row, gpt, c.selectable, c.selectable && c.holdsImage ? 12 : 0);
        }
        if (item != nullptr && c.selectable && (initial == nullptr || initialWarned)) {
            initial = item;
            initialWarned = c.holdsImage;
        }
    }
    const std::int64_t total = fromImage ? sizes : t.totalSectors;
    const std::int64_t freeMb = (t.totalSectors - sizes) / 2048;
    if (newRow != nullptr) {
        window.freeBox = openCellBox(window, window.list, std::to_string(freeMb), {0, true, 8});
        addSummary(window.list, gpt, {}, window.freeBox.get(), total / 2048, dataSizeMb(used));
    } else {
        const std::string freeText =
            fromImage ? std::string() : (freeMb < 0 && !forDestination ? "***" : std::to_string(freeMb));
        addSummary(window.list, gpt, freeText, nullptr, total / 2048, dataSizeMb(used));
    }
    ListView::Redraw(&window.list);
    const bool refusalShown = forDestination && showFirstRefusal(*ui, checks, newIndex);

    int result = 0;
    const auto finish = [&]() {
        if (result != 0 && result - 1 == newIndex)
            destination->set(Utilities::Keys::kGetAddPartition, true);
        else
            dropNew();
        closePickerWindow(window, window.list, window.ok, window.cancel);
        if (refusalShown)
            ui->showStatusMessage("");
        window.sizeBox.reset();
        window.freeBox.reset();
        window.idBox.reset();
        window.typeBox.reset();
    };
    focusControl(window.list);
    PickerScope picker(finish);
    if (initial != nullptr) {
        ListView::ToggleMark(&window.list, initial);
        ListView::SelectItem(&window.list, initial, true);
        if (newRow != nullptr && newRow != initial) {
            ListView::ToggleMark(&window.list, newRow);
            ListView::MoveCursorTo(&window.list, newRow);
        }
    } else {
        System::Disable(&window.ok);
    }
    for (;;) {
        if (Button::WasPressed(&window.cancel) || window.escaped)
            break;
        if (Button::WasPressed(&window.ok)) {
            ListItem* row =
                window.list.highlightedItem != nullptr ? window.list.highlightedItem : window.list.cursorItem;
            if (row != nullptr && ListView::IsSelectable(&window.list, row)) {
                const int chosen = row == newRow ? newIndex + 1 : std::atoi(row->text.c_str());
                // The partition that holds the image is never offered, and the
                // others leave the image where it is: nothing to ask.
                if (chosen >= 1 && chosen <= n) {
                    result = chosen;
                    break;
                }
            }
        }
        IdleTick();
    }
    return result;
}

} // namespace Tovra
