#include "tovra/src/core/OperationSetups/Neighbours/SizingScreens.h"

#include "tovra/src/core/LegacyInterface.h"
#include "tovra/src/core/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/MessageText.h"
#include "tovra/src/core/TransferOptions.h"

namespace Tovra {

bool needsSizingScreens(OldTovraUI& ui, std::int32_t option)
{
    switch (std::uint32_t(option)) {
    case OPTION_DISK_TO_DISK:
    case OPTION_FILE_TO_DISK:
    case OPTION_PART_TO_PART:
    case OPTION_PART_TO_FILE:
    case OPTION_FILE_TO_PART:
    case OPTION_CRC32_PART_CREATE:
    case OPTION_CRC32_PART_VERIFY:
        ui.showStatusMessage(getMessageText(MSG_NOT_AVAILABLE_IN_BUILD).c_str());
        return true;
    default:
        return false;
    }
}

} // namespace Tovra
