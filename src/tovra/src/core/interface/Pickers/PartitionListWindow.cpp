#include "tovra/src/core/interface/Pickers/PartitionListWindow.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/FreeSpace.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Tovra {

namespace {

void showText(InputBox* box, const std::string& text)
{
    if (box != nullptr)
        box->SetText(text.c_str(), true);
}

} // namespace

void PartitionListWindow::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    if (code == Msg::kSpecialKeyDown && param == Key::kEscape)
        escaped = true;
    if (code != Msg::kEntered) {
        Window::OnMessage(sender, code, param);
        return;
    }
    if (sender == nullptr || sender->kind != Kind::kInputBox) {
        SendMsg(this, &ok, Msg::kSpecialKeyDown, Key::kEnter, true);
        return;
    }
    if (sender != sizeBox.get() || param == 0 || source == nullptr || destination == nullptr ||
        source->get(Utilities::Keys::kFlagImageAll))
        return;
    ImageDriveRecord& to = destination->getDriveRecord();
    const int id = sender->id;
    if (id < 1 || std::size_t(id - 1) >= to.partitions.size())
        return;
    const std::size_t r = std::size_t(id - 1);
    const std::int64_t sectors = sizeBox->GetNumber() * 2048;
    SetPartitionSize(*source, *destination, source->getCurrentVolume(), r, sectors, false, false,
                     cloneArguments().commandLineOperation);
    const ImagePartitionRecord& entry = to.partitions[r];
    sizeBox->SetNumber(std::int64_t(entry.sectorCount / 2048), true);
    char id2[8];
    std::snprintf(id2, sizeof id2, "%2.2x", unsigned(entry.systemId));
    showText(idBox.get(), id2);
    char type[26] = {};
    GetPartType(entry, type, sizeof type);
    showText(typeBox.get(), type);
    showText(freeBox.get(), std::to_string(GetFreeSectors(*source, *destination, 1) / 2048));
    list.rerender = 1;
}

} // namespace Tovra
