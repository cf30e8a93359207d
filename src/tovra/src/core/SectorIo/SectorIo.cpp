#include "tovra/src/core/SectorIo/SectorIo.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Hal/AsyncDiskIo/CloneEngineServices.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/DiskTable/TovraDiskManager.h"

#include <ostream>
#include <sstream>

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

int getAsyncDiskIoEnablerCount()
{
    return Hal::AsyncDiskIoEnabler::activeCount();
}

void DiskErrorDetails(std::ostream& report)
{
    Core::TraceScope scope("DiskErrorDetails");
    std::shared_ptr<Core::GenericError>& error = lastDiskError();
    if (!error)
        return;
    std::ostringstream text;
    Core::writeGenericError(text, error);
    report << "Disk Error Details\n\n" << text.str() << "\n";
    error.reset();
}

void DumpDiskDetails(std::ostream& report)
{
    Core::TraceScope scope("DumpDiskDetails");
    auto* disks = dynamic_cast<Disk::DiskManager*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("DiskManager"));
    if (disks == nullptr)
        return;
    std::ostringstream text;
    disks->diagnostic(text);
    report << text.str() << "AsyncIo : " << getAsyncDiskIoEnablerCount() << "\n";
}

} // namespace Tovra
