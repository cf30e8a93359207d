#include "tovra/src/core/interface/Pickers/DestinationSizes.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/HelpMessageIds.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/FreeSpace.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/interface/Pickers/DrivePicker.h"
#include "tovra/src/core/interface/Pickers/PartitionPicker.h"
#include "tovra/src/core/interface/Pickers/PartWindow.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/interface/screens/OperationDetails.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/operations/OperationSetup/DestinationCheck.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace Tovra {

namespace {

Columns sizeColumns(bool gpt)
{
    Columns c;
    c.add(DLG_PARTITION_TXT_PART, 40);
    if (!gpt)
        c.add(DLG_PARTITION_TXT_TYPE, 45);
    c.add(DLG_PARTITION_TXT_LETTER, gpt ? 90 : 45);
    c.add(DLG_PARTITION_TXT_ID, 45);
    c.add(DLG_PARTITION_TXT_DESCRIPTION, 65);
    c.add(DLG_PARTITION_TXT_LABEL, 70);
    c.add(DLG_PARTITION_TXT_NEW_SIZE, 70);
    c.add(DLG_PARTITION_TXT_OLD_SIZE, 70);
    c.add(DLG_PARTITION_TXT_DATA_SIZE, 70);
    c.end();
    return c;
}

void addBox(ListView& list, const std::string& key, int column, InputBox* box)
{
    ListView::AddItem(&list, key.c_str(), column, {{LVI_CONTROL, static_cast<System*>(box)}});
}

bool extendedId(std::uint8_t id)
{
    return id == 0x05 || id == 0x0F || id == 0x85;
}

// The window's rows, summary rows and sizer.
void fillScreen(PartWindow& window, ClonePoint& source, ClonePoint& destination, bool gpt, int listHeight)
{
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::int64_t mb = std::max<std::int64_t>(1, 1048576 / (to.bytesPerSector != 0 ? to.bytesPerSector : 512));
    const bool forensic = source.get(Utilities::Keys::kFlagForensic);
    const int shift = gpt ? 0 : 1; // the Type column
    const int letterColumn = 1 + shift, idColumn = 2 + shift, descriptionColumn = 3 + shift, labelColumn = 4 + shift,
              newColumn = 5 + shift, oldColumn = 6 + shift, dataColumn = 7 + shift;
    PSizer::Open(&window.sizer, 0,
                 {{CTL_WIDTH, 525},
                  {CTL_HEIGHT, 20},
                  {CTL_X, 10},
                  {CTL_Y, listHeight + 12},
                  {CTL_PARENT, static_cast<System*>(&window)},
                  {CTL_HELPMSG, unsigned(DLG_PARTITION_PSIZER_TITLE)}});
    PSizer::SetPartitions(&window.sizer, from);
    const std::size_t n = std::min(from.partitions.size(), to.partitions.size());
    std::int64_t dataTotal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const ImagePartitionRecord& q = from.partitions[i];
        ImagePartitionRecord& r = to.partitions[i];
        std::int64_t oldMb = q.sectorCount / mb;
        std::int64_t newMb = r.sectorCount / mb;
        std::int64_t data = q.sectorsUsed;
        if (forensic) {
            data = extendedId(r.systemId)
                       ? roundPartitionSize(source, destination, 1, 0, false,
                                            calculatePartitionAlignment(source, destination, q, true))
                       : q.sectorCount;
            oldMb = newMb = data / mb;
        }
        dataTotal += data;
        std::int64_t dataMb = data / mb;
        if (data > 0 && data < mb) {
            dataMb = 1;
            if (forensic)
                oldMb = newMb = 1;
        }
        const bool resizable = canResizePartition(source, destination, from, i, false);
        const std::string key = std::to_string(i + 1);
        ListItem* item = ListView::AddItem(&window.list, key.c_str(), 0, {{LVI_ALIGN, 2}});
        window.rows.push_back(item);
        if (!gpt)
            addCell(window.list, key, 1,
                    getMessageText(r.extended ? DLG_PARTITION_TXT_LOGICAL : DLG_PARTITION_TXT_PRIMARY), 1);
        const Utilities::PropertySet& p = r.extraProperties;
        addCell(window.list, key, letterColumn,
                p.contains(Disk::PID_VOLUME_DRIVE_LETTER)
                    ? ExtLib::ucs2ToNarrow(p[Disk::PID_VOLUME_DRIVE_LETTER].getUcs2String())
                    : std::string(),
                1);
        char id[8];
        std::snprintf(id, sizeof id, "%2.2x", unsigned(r.systemId));
        char type[26] = {};
        GetPartType(r, type, sizeof type);
        window.idBoxes.push_back(openCellBox(window, window.list, id, {}));
        window.descriptionBoxes.push_back(openCellBox(window, window.list, type, {}));
        window.sizeBoxes.push_back(openCellBox(window, window.list, std::to_string(newMb),
                                               {int(i + 1), !resizable || IsDiagnosticId(r.systemId), 8, true, true}));
        addBox(window.list, key, idColumn, window.idBoxes.back().get());
        addBox(window.list, key, descriptionColumn, window.descriptionBoxes.back().get());
        std::vector<char> label(4096, '\0');
        GetPartName(source, destination, from, 0, from.partitions[i], label.data(), label.size(), false);
        addCell(window.list, key, labelColumn, plainText(label.data()), 1);
        addBox(window.list, key, newColumn, window.sizeBoxes.back().get());
        addCell(window.list, key, oldColumn, std::to_string(oldMb), 2);
        addCell(window.list, key, dataColumn, std::to_string(dataMb), 2);
        if (item != nullptr)
            item->userPointer = window.sizeBoxes.back().get();
        PSizer::SetSize(&window.sizer, i, newMb);
    }
    if (forensic)
        from.sectorsUsed = to.sectorsUsed = from.totalSectors;

    // The rows' keys: the free, separator and total rows.
    const std::string freeKey = getMessageText(TXT_TAB_CHAR_001);
    const std::string separatorKey = getMessageText(TXT_TAB_CHAR_002);
    const std::string totalKey = getMessageText(TXT_TAB_CHAR_003);
    window.freeBox = openCellBox(window, window.list, std::to_string(GetFreeSectors(source, destination, 1) / mb), {});
    ListView::AddItem(&window.list, freeKey.c_str(), 0, {{LVI_NOSELECT, 1}});
    addCell(window.list, freeKey.c_str(), labelColumn, getMessageText(FORMATED_TXT_FREE), 1);
    addBox(window.list, freeKey.c_str(), newColumn, window.freeBox.get());
    addCell(window.list, freeKey.c_str(), oldColumn, summaryNumber(std::to_string(GetFreeSectors(source, destination, 0) / mb)),
            2);
    ListView::AddItem(&window.list, separatorKey.c_str(), 0, {{LVI_NOSELECT, 1}, {LVI_SEPARATOR, 1}});
    window.totalBox = openCellBox(window, window.list, std::to_string(to.totalSectors / mb), {});
    ListView::AddItem(&window.list, totalKey.c_str(), 0, {{LVI_NOSELECT, 1}});
    addCell(window.list, totalKey.c_str(), labelColumn, getMessageText(FORMATED_TXT_TOTAL), 1);
    addBox(window.list, totalKey.c_str(), newColumn, window.totalBox.get());
    addCell(window.list, totalKey.c_str(), oldColumn, summaryNumber(std::to_string(from.totalSectors / mb)), 2);
    const std::int64_t dataTotalMb = dataTotal > 0 && dataTotal < mb ? 1 : dataTotal / mb;
    addCell(window.list, totalKey.c_str(), dataColumn, summaryNumber(std::to_string(dataTotalMb)), 2);
    PSizer::SetTotal(&window.sizer, to.totalSectors / mb);
}

} // namespace

bool SelectDestPartSizes(LegacyInterface* ui, ClonePoint* source, ClonePoint* destination, bool fromCommandLine)
{
    Core::TraceScope scope("SelectDestPartSizes");
    if (fromCommandLine && namedSizesTakenUnasked())
        return false;
    const bool imageAll = source->get(Utilities::Keys::kFlagImageAll);
    const bool beyondBios = layoutFlags().beyondBiosRange;
    // A command-line destination's question; a yes accepts.
    const auto acceptedAtOnce = [&] { return fromCommandLine && namedSizesQuestionAccepted(*source); };
    if (ui == nullptr || !ui->screensOpen()) {
        if (acceptedAtOnce())
            return false;
        // Nobody can review the sizes.
        if (fromCommandLine)
            raiseUsageError(int(ERROR_BATCH_PARTITION_DATA_FAIL));
        return true;
    }
    const int n = int(source->getDriveRecord().partitions.size());
    const bool gpt = getTargetDiskFormat(*source, *destination) == kFormatGptDisk;
    PartWindow window(source, destination);
    const Columns columns = sizeColumns(gpt);
    openPickerWindow(window, window.list, window.ok, window.cancel, getMessageText(DLG_PARTITION_TITLE), n, columns,
                     LVT_MARKCURSOR);
    const auto close = [&window]() {
        PSizer::Close(&window.sizer);
        closePickerWindow(window, window.list, window.ok, window.cancel);
        window.sizeBoxes.clear();
        window.idBoxes.clear();
        window.descriptionBoxes.clear();
        window.freeBox.reset();
        window.totalBox.reset();
    };
    bool cancelled = false;
    {
        // Closed on every way out, also when reading a label fails.
        PickerScope picker(close);
        fillScreen(window, *source, *destination, gpt, std::min(22 * n + 66, 230));
        ListView::Redraw(&window.list);
        if (imageAll)
            ui->showStatusMessage(getMessageText(MSG_CANNOT_CHANGE_PARTITION_SIZE).c_str());
        // The question stands over the sizes it asks about.
        const bool accepted = acceptedAtOnce();
        SendMsg(&window, &window.sizer, Msg::kRedraw, 1, true);
        focusControl(window.list);
        for (; !accepted;) {
            if (Button::WasPressed(&window.cancel)) {
                cancelled = true;
                break;
            }
            IdleTick();
            if (Button::WasPressed(&window.ok) && (!beyondBios || AskToProceed(QUESTION_OUT_OF_BIOS_RANGE, true)))
                break;
            if (window.escaped) {
                UiState& state = uiState();
                if (state.pointerTarget != nullptr)
                    SendMsg(&window, state.pointerTarget, Msg::kMouseNotOver, 1, true);
                state.pointerTarget = state.highlighted = state.selected = nullptr;
                cancelled = true;
                break;
            }
        }
    }
    if (fromCommandLine && cancelled)
        raiseUsageError(int(ERROR_BATCH_PARTITION_DATA_FAIL));
    return cancelled;
}

} // namespace Tovra
