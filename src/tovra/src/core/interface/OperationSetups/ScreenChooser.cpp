// What the operations' set-ups ask of a person, on the interface's screens:
// the transfer-option menu, the disk and partition pickers, the file window,
// the sizing screen and the questions between them.
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"

#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/interface/Pickers/DestinationSizes.h"
#include "tovra/src/core/interface/Pickers/DrivePicker.h"
#include "tovra/src/core/interface/Pickers/PartitionPicker.h"
#include "tovra/src/core/interface/screens/OperationDetails.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/system/TvMap.h"

namespace Tovra {

std::uint16_t OldTovraUI::pickOperation()
{
    return SelectTransferOption();
}

bool OldTovraUI::pickDisk(ClonePoint& source, ClonePoint& destination, bool chooseDestination)
{
    return PaintDisplayDriveData(this, &source, &destination, chooseDestination, false, nullptr);
}

int OldTovraUI::pickPartition(ClonePoint& source, ClonePoint* destination, bool forDestination)
{
    return SelectSinglePartition(this, &source, destination, forDestination, false);
}

bool OldTovraUI::pickPartitions(ClonePoint& source, ImageDriveRecord& record)
{
    return SelectMultiplePartitions(this, &source, nullptr, &record, &record, 0, false);
}

int OldTovraUI::askImageDisposition(std::uint32_t bodyId)
{
    return RequesterMsg(bodyId, 0, 2, 0, BUTTONS_PRESERVE_DELETE_CANCEL, REQ_PRESERVE_IMAGE_TITLE, {});
}

bool OldTovraUI::pickSizes(ClonePoint& source, ClonePoint& destination, bool named)
{
    return SelectDestPartSizes(this, &source, &destination, named);
}

bool OldTovraUI::keepSpanningVolumes()
{
    return RequesterMsg(QUESTION_DELETE_VOLUMES_THAT_SPAN_DISKS, 0, 0, 1, BUTTONS_QUIT_CONT, REQ_INFO_TITLE,
                        {{REQ_Y, 150}, {REQ_HEIGHT, 150}, {REQ_ICON, errorIconPicture()}}) != 0;
}

void OldTovraUI::showMessageOk(std::uint32_t titleId, std::uint32_t textId)
{
    ShowMessageOk(titleId, textId);
}

void OldTovraUI::openConnectedWindow(const char* description)
{
    Tovra::openConnectedWindow(description);
}

void OldTovraUI::closeConnectedWindow() noexcept
{
    Tovra::closeConnectedWindow();
}

} // namespace Tovra
