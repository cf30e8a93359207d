#include "tovra/src/core/interface/screens/OperationLog.h"

#include "Core/LogManager.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cctype>
#include <ostream>

namespace Tovra {

void loadProgressLabels(ProgressState& state)
{
    const std::uint32_t disk[13] = {
        DLG_PROGRESS_TXT_PERCENT_COMPLETE,  DLG_PROGRESS_TXT_SPEED,        DLG_PROGRESS_TXT_MB_COPIED,
        DLG_PROGRESS_TXT_MB_REMAINING,      DLG_PROGRESS_TXT_TIME_ELAPSED, DLG_PROGRESS_TXT_TIME_REMAINING,
        DLG_PROGRESS_TXT_CONNECTION_TYPE,   DLG_PROGRESS_TXT_SOURCE,       DLG_PROGRESS_TXT_DESTINATION,
        DLG_PROGRESS_TXT_CURRENT_PARTITION, DLG_PROGRESS_TXT_CURRENT_FILE, 0,
        DLG_PROGRESS_TXT_CURRENT_SCRIPT_OP,
    };
    const std::uint32_t partition[13] = {
        DLG_PROGRESS_TXT_PERCENT_COMPLETE,
        DLG_PROGRESS_TXT_SPEED,
        DLG_PROGRESS_TXT_MB_COPIED,
        DLG_PROGRESS_TXT_MB_REMAINING,
        DLG_PROGRESS_TXT_TIME_ELAPSED,
        DLG_PROGRESS_TXT_TIME_REMAINING,
        DLG_PROGRESS_TXT_CONNECTION_TYPE,
        DLG_PROGRESS_TXT_SOURCE_PARTITION,
        0,
        DLG_PROGRESS_TXT_TARGET_PARTITION,
        0,
        DLG_PROGRESS_TXT_CURRENT_FILE,
        DLG_PROGRESS_TXT_CURRENT_SCRIPT_OP,
    };
    for (std::size_t i = 0; i < 13; ++i) {
        state.diskLabels[i] = disk[i] != 0 ? getMessageText(disk[i]) : std::string();
        state.partitionLabels[i] = partition[i] != 0 ? getMessageText(partition[i]) : std::string();
    }
}

void stripTranslatedDriveLetter(std::string& path, bool translated)
{
    if (translated && path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        path.erase(0, 2);
}

std::string shortenedPath(const std::string& path)
{
    // The user information goes before the name is cut, so that no part of
    // a password is left in view.
    std::string shown = path;
    const std::u16string wide(path.begin(), path.end());
    std::size_t begin = 0, end = 0;
    if (Filesystem::findUrlUserInfo(wide, begin, end))
        shown.erase(begin, end - begin);
    if (shown.size() > 48)
        shown = shown.substr(0, 10) + " ... " + shown.substr(shown.size() - 38);
    return shown;
}

} // namespace Tovra
