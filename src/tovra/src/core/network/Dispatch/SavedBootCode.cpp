#include "tovra/src/core/network/Dispatch/SavedBootCode.h"

#include "tovra/src/core/base/AsyncDiskIo.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/DiskTable/VirtualPartitionRecord.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Utilities/Settings/SettingKeys.h"

#include <string>

namespace Tovra {

bool& savedBootCodeFileUsable()
{
    static bool usable = true;
    return usable;
}

std::shared_ptr<std::FILE> openSavedBootCodeFile(bool forWriting)
{
    Core::TraceScope scope("openSavedBootCodeFile");
    bool& usable = savedBootCodeFileUsable();
    if (!usable || mbrFilePath.empty())
        return nullptr;
    usable = false;
    if (!CompleteOutstandingAsyncIOs()) {
        raiseSystemError(static_cast<int>(ERROR_WRITE_SECTOR_FAILURE), 1, osBootDiskNumber, "0", "0");
    }
    const std::string path = ExtLib::ucs2ToUtf8(mbrFilePath);
    std::shared_ptr<std::FILE> file(Core::openProgramFile(path, "rb"), [](std::FILE* f) {
        if (f != nullptr)
            std::fclose(f);
    });
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0 || std::ftell(file.get()) != 512)
        return nullptr;
    std::rewind(file.get());
    usable = true;
    if (!forWriting)
        return file;
    file.reset();
    file.reset(Core::openProgramFile(path, "r+b"), [](std::FILE* f) {
        if (f != nullptr)
            std::fclose(f);
    });
    if (!file.get()) {
        usable = false;
        return nullptr;
    }
    return file;
}

std::size_t ReadMasterBootRecordFromFile(void* buffer)
{
    Core::TraceScope scope("ReadMasterBootRecordFromFile");
    const std::shared_ptr<std::FILE> file = openSavedBootCodeFile(false);
    if (!file)
        return 0;
    return std::fread(buffer, 1, 512, file.get());
}

bool WriteMasterBootRecordToFile(const void* buffer)
{
    Core::TraceScope scope("WriteMasterBootRecordToFile");
    if (settingsFlag(Utilities::Keys::kNoWrite))
        return false;
    if (!virtualPartitionRecord().found && !openSavedBootCodeFile(false))
        return false;
    DebugPrintf(" - dealing with correct drive and saving VP\n");
    const std::shared_ptr<std::FILE> file = openSavedBootCodeFile(true);
    if (!file)
        return false;
    return std::fwrite(buffer, 1, 512, file.get()) == 512 && std::fflush(file.get()) == 0;
}

} // namespace Tovra
