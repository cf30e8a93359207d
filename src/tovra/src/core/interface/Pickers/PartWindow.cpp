#include "tovra/src/core/interface/Pickers/PartWindow.h"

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

void PartWindow::showFreeSpace()
{
    if (freeBox != nullptr)
        freeBox->SetText(std::to_string(GetFreeSectors(*source, *destination, 1) / 2048).c_str(), true);
}

void PartWindow::applySize(std::size_t r, std::int64_t megabytes)
{
    ImageDriveRecord& to = destination->getDriveRecord();
    SetPartitionSize(*source, *destination, r, r, megabytes * 2048, true, false, cloneArguments().commandLineOperation);
    sizeBoxes[r]->SetUnsignedNumber(std::uint64_t(to.partitions[r].sectorCount) >> 11, true);
    // A change moves the partitions after it.
    for (std::size_t k = r; k < to.partitions.size() && k < idBoxes.size(); ++k) {
        const ImagePartitionRecord& entry = to.partitions[k];
        char id[8];
        std::snprintf(id, sizeof id, "%2.2x", unsigned(entry.systemId));
        idBoxes[k]->SetText(id, true);
        char type[26] = {};
        GetPartType(entry, type, sizeof type);
        descriptionBoxes[k]->SetText(type, true);
    }
    PSizer::SetSize(&sizer, r, to.partitions[r].sectorCount >> 11);
    list.rerender = 1;
}

void PartWindow::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    if (code == Msg::kSpecialKeyDown && param == Key::kEscape)
        escaped = true;
    const std::size_t n = sizeBoxes.size();
    const std::size_t entries = destination != nullptr ? destination->getDriveRecord().partitions.size() : 0;
    const auto rowOf = [&](const System* box) -> int {
        if (box == nullptr || box->kind != Kind::kInputBox || box->id < 1 || std::size_t(box->id) > n ||
            sizeBoxes[std::size_t(box->id - 1)].get() != box)
            return -1;
        return box->id - 1;
    };
    switch (code) {
    case Msg::kMouseOver:
        if (sender != nullptr && sender->kind == Kind::kInputBox && sender->owner == &list) {
            for (std::size_t r = 0; r < n; ++r)
                if (sizeBoxes[r].get() == sender || idBoxes[r].get() == sender || descriptionBoxes[r].get() == sender)
                    ListView::SelectItem(&list, rows[r], true);
            return;
        }
        break;
    case Msg::kFloatMoved:
        if (sender == &sizer) {
            for (std::size_t r = 0; r < sizer.sizes.size() && r < n && r < entries; ++r)
                applySize(r, std::int64_t(sizer.sizes[r]));
            showFreeSpace();
            PSizer::Paint(&sizer);
            return;
        }
        break;
    case Msg::kEntered: {
        // Return on the list takes OK, the default button.
        if (sender == &list) {
            SendMsg(this, &ok, Msg::kSpecialKeyDown, Key::kEnter, true);
            return;
        }
        const int r = rowOf(sender);
        if (r < 0)
            break;
        if (param != 0 && !source->get(Utilities::Keys::kFlagImageAll) && std::size_t(r) < entries) {
            applySize(std::size_t(r), sizeBoxes[std::size_t(r)]->GetNumber());
            PSizer::Paint(&sizer);
            showFreeSpace();
        }
        if (sizeBoxes[std::size_t(r)]->reportOnLeave)
            ListView::SelectItem(&list, rows[std::size_t(r) + 1 < n ? std::size_t(r) + 1 : 0], true);
        return;
    }
    default:
        break;
    }
    Window::OnMessage(sender, code, param);
}

} // namespace Tovra
