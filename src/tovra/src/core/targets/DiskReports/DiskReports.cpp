#include "tovra/src/core/targets/DiskReports/DiskReports.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/CacheController.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/PropertyDump/PropertySetDump.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstring>
#include <iomanip>
#include <sstream>

namespace Tovra {

void XdisplayPartDetails(std::ostream& report, const ImageDriveRecord& record)
{
    useImageLayoutMessages();
    std::ostringstream out;
    out << getMessageText(MSG_ORD_BOOT_ID_EXT_FIRST_NUM_LAST_ETC);
    const std::string yes = getMessageText(TXT_YES);
    const std::string no = getMessageText(TXT_NO);
    for (std::size_t i = 0; i < record.partitions.size(); ++i) {
        const ImagePartitionRecord& p = record.partitions[i];
        out << std::dec << std::setw(2) << i << " " << std::setw(2) << p.order << "  " << std::hex << std::setw(3)
            << (p.bootable ? 1 : 0) << " " << std::setw(3) << unsigned{p.systemId} << " " << std::dec << std::setw(2)
            << (p.extended ? yes : no) << " " << std::setw(10) << p.firstSector << " " << std::setw(10)
            << p.sectorCount << " " << std::setw(10) << p.firstSector + p.sectorCount - 1 << " " << std::setw(10)
            << p.sectorsUsed << " " << ((p.gflags & 0x4) ? yes : no) << "\n";
    }
    out << "\n";
    report << out.str();
}

void DumpDiskInfo(std::ostream& report, const ClonePoint& point)
{
    auto& record = const_cast<ClonePoint&>(point).getDriveRecord();
    std::ostringstream out;
    out << "Disk Info :\n";
    out << "  remote............." << (isRemoteDrive(record) ? 1 : 0) << "\n";
    out << "  drive.............." << std::hex << unsigned{record.drive} << std::dec << "\n";
    out << "  sectorsUsedCount......." << record.sectorsUsed << "\n";
    out << "  estimatedUsedCount....." << record.estimatedUsed << "\n";
    out << "  numPartitions.............." << record.partitions.size() << "\n";
    out << "  Version............" << static_cast<std::uint16_t>(record.version) << "\n";
    out << "  Full structure dump....\n";
    Utilities::PropertySet set;
    driveRecordPropertySet(record, set);
    out << set << "\n";
    report << out.str();
    XdisplayPartDetails(report, record);
}

void DumpDiskInfo(std::ostream& report, CloneEngineCalls& cloner, int which)
{
    ClonePoint* point = which == 0 ? cloner.getCurrentSource() : which == 1 ? cloner.getCurrentDestination() : nullptr;
    if (point != nullptr)
        DumpDiskInfo(report, *point);
}

char* FmtCommas(std::uint64_t value, char* buffer, char separator)
{
    std::memset(buffer, ' ', 15);
    buffer[15] = 0;
    if (value == 0) {
        buffer[0] = '0';
        buffer[1] = 0;
        return buffer;
    }
    int at = 14;
    int digits = 0;
    while (value != 0 && digits < 12) {
        if (digits != 0 && digits % 3 == 0)
            buffer[at--] = separator;
        buffer[at--] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++digits;
    }
    return buffer + at + 1;
}

void UpdateSectorCnt(ClonePoint& point, std::uint64_t count)
{
    point.setProgressDone(point.getProgressDone() + count);
}

std::uint64_t estimatedUsed(const ClonePoint& point)
{
    auto& record = const_cast<ClonePoint&>(point).getDriveRecord();
    if (point.getTransferOption() == OPTION_DISK_TO_FILE)
        return record.estimatedUsed;
    if (point.getTransferOption() == OPTION_PART_TO_FILE) {
        std::uint64_t total = 0;
        for (const ImagePartitionRecord& p : record.partitions)
            if (p.flagInp & 0x3)
                total += static_cast<std::uint64_t>(p.sectorsUsed);
        return total;
    }
    return 0;
}

unsigned GetHeads(const ImageDriveRecord& record)
{
    return record.heads == 0 ? 256u : record.heads;
}

bool isRunFromConsole()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings.get(Utilities::Keys::kRunFromConsole);
}

void prepareBulkAccess(ClonePoint& point, const std::string& imagePath, deviceCommand& device)
{
    std::int64_t start = 0;
    const int drive = device.GetDriveAndStart(imagePath, start);
    // An image on the disk being copied, or behind the recovery filesystem,
    // takes its buffer from the cache controller's memory.
    if (drive != point.getDriveRecord().drive && !Filesystem::isValidRfsIdentifier(imagePath)) {
        device.SetupForBulkAccess(false, 0);
        return;
    }
    auto* cache = Corvane::CorvaneMgr::getStaticHandle().get<Disk::CacheController>();
    const std::uint64_t quarter = cache != nullptr ? cache->getAvailableMemory() / 4 : 0;
    device.SetupForBulkAccess(quarter > 0, std::min<std::uint64_t>(quarter, 0x100000));
}

} // namespace Tovra
