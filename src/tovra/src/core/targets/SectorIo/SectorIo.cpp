#include "tovra/src/core/targets/SectorIo/SectorIo.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"

namespace Tovra {

int DiskRead(std::uint8_t disk, std::uint64_t start, std::uint64_t count, void* buffer, std::uint8_t noCache)
{
    Core::TraceScope scope("DiskRead");
    return getTovraDiskEntry(disk)->read(start, count, buffer, noCache != 0) ? 0 : 1;
}

int DiskWrite(std::uint8_t disk, std::uint64_t start, std::uint64_t count, const void* buffer, std::uint8_t noCache)
{
    Core::TraceScope scope("DiskWrite");
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    if (store.get(Utilities::Keys::kNoWrite))
        return 0;
    if (!getTovraDiskEntry(disk)->write(start, count, buffer, noCache != 0))
        return 1;
    lastWrittenDiskNumber = disk;
    return 0;
}

} // namespace Tovra
