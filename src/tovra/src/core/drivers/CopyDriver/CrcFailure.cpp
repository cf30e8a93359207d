#include "tovra/src/core/drivers/CopyDriver/CrcFailure.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

namespace Tovra {

bool crcDirty(ClonePoint* source)
{
    return source != nullptr ? source->get(Utilities::Keys::kIsCRCDirty)
                             : settingsStore().get(Utilities::Keys::kIsCRCDirty);
}

bool crcFailureAborts(ClonePoint* source)
{
    if (getQuestionCallback().askYesNoMsg(Ntfs::QUESTION_CRC32_CHECK_FAILED_ABORT, true, 0))
        return true;
    if (source != nullptr)
        source->set(Utilities::Keys::kIsCRCDirty, true);
    else
        settingsStore().set(Utilities::Keys::kIsCRCDirty, true);
    return false;
}

} // namespace Tovra
