#include "tovra/src/core/destination/DestinationLayout/VirtualBootPartition.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/drivers/DriverTable/DriverRecognisers.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Hal/Version/Version.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

namespace {

constexpr std::int64_t kCopyChunk = 64;

bool isBootDisk(ClonePoint& point)
{
    return osBootDiskNumber >= 0 && point.getDriveRecord().drive == osBootDiskNumber;
}

std::size_t sectorBytes(ClonePoint& point)
{
    return static_cast<std::size_t>(std::max<std::int64_t>(bytesPerSectorOf(point.getDriveRecord()), 512));
}

// The peer's record, asked over the peer link; false when it has none.
bool remoteRecord(VirtualPartitionRecord& record)
{
    std::array<std::uint8_t, 21> bytes{};
    record = GetRemoteVirtualPartitionInfo(bytes.data()) ? VirtualPartitionRecord::deserialise(bytes.data())
                                                         : VirtualPartitionRecord{};
    return record.found != 0;
}

// The peer's disk numbers are not its own: its boot disk is the one whose
// first sector holds the peer's record in its slot.
bool holdsRecord(ClonePoint& point, const VirtualPartitionRecord& record)
{
    if (record.slotIndex < 0 || record.slotIndex > 3)
        return false;
    std::vector<std::uint8_t> sector(sectorBytes(point));
    if (DiskRead(point.getDriveRecord().drive, 0, 1, sector.data(), 1) != 0 || sector[510] != 0x55 ||
        sector[511] != 0xAA)
        return false;
    return std::memcmp(sector.data() + 446 + 16 * record.slotIndex, record.mbrSlot.data(), 16) == 0;
}

// The record of the disk's virtual boot partition: this machine's for its
// boot disk, a copy of the peer's for the peer's boot disk; false for any
// other disk, or when the peer has none.
bool recordOfDisk(ClonePoint& point, VirtualPartitionRecord& record)
{
    if (isRemoteDrive(point.getDriveRecord()))
        return remoteRecord(record) && holdsRecord(point, record);
    if (!isBootDisk(point))
        return false;
    record = virtualPartitionRecord();
    return true;
}

// The mark the peer finds after its reboot.
void leaveRelocationMark()
{
    std::unique_ptr<deviceCommand> device(MakeDevice("C:\\", nullptr));
    if (device == nullptr || !device->DoOpen("C:\\ZORA.DAT", 3, false))
        return;
    static constexpr char kMark[] = "RELOCATING VP\n";
    device->Write(kMark, sizeof kMark - 1);
    device->Close();
}

// The volume name the filesystem manager reads in the window (first, count).
std::u16string windowLabel(const Disk::BlockDeviceRef& disk, std::uint64_t first, std::uint64_t count)
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* filesystems = dynamic_cast<Filesystem::FilesystemManager*>(manager.getObjectByName("FilesystemManager"));
    if (filesystems == nullptr)
        return {};
    auto window = std::make_shared<Disk::BlockDeviceSingleExtent>(manager, disk, first, count);
    auto node = std::make_shared<Disk::PartitionNodeGeneric>(window, static_cast<Disk::PartitionNodeRole>(2),
                                                             static_cast<Disk::PartitionNodeFormat>(3), false, false,
                                                             false, std::string());
    if (!filesystems->getFilesystemInfo(node))
        return {};
    return filesystems->getVolumeName(node);
}

std::u16string wide(const char* text)
{
    return std::u16string(text, text + std::strlen(text));
}

} // namespace

void GetVirtualpartitionInfo()
{
    Core::TraceScope scope("GetVirtualpartitionInfo");
    VirtualPartitionRecord& record = virtualPartitionRecord();
    record = VirtualPartitionRecord{};
    [&record] {
        if (osBootDiskNumber < 0 || !Hal::isWindowsPE())
            return;
        const Disk::DiskDriveRef drive = getTovraDisk(osBootDiskNumber, false);
        if (!drive)
            return;
        std::vector<std::uint8_t> sector(std::max<std::uint64_t>(drive->getBytesPerBlock(), 512));
        if (!drive->read(0, 1, sector.data()) || sector[510] != 0x55 || sector[511] != 0xAA)
            return;
        auto* devices = dynamic_cast<Disk::BlockDeviceDiskManager*>(
            Corvane::CorvaneMgr::getStaticHandle().getObjectByName("BlockDeviceDiskManager"));
        const Disk::BlockDeviceRef disk = devices != nullptr ? devices->getBlockDeviceDisk(drive) : nullptr;
        if (!disk)
            return;
        const std::uint64_t total = disk->getBlockCount();
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* slot = sector.data() + 446 + 16 * i;
            const std::uint64_t first = Core::loadLittleEndian32(slot + 8);
            const std::uint64_t count = Core::loadLittleEndian32(slot + 12);
            if (slot[4] == 0 || count == 0 || first >= total || first + count - 1 >= total)
                continue;
            const std::u16string label = windowLabel(disk, first, count);
            if (label == wide(kVirtualBootPartitionLabel)) {
                record.found = 1;
                record.slotIndex = i;
                std::memcpy(record.mbrSlot.data(), slot, 16);
                return;
            }
            if (label == wide(kBootPartitionLabel)) {
                if (restoreFixupOptions().virirIzuzConvert) {
                    restoreFixupOptions().virirIzuzPresent = false;
                    return;
                }
                if (slot[0] != 0)
                    return;
            }
        }
    }();
    applyBootPartitionFlagRule(record.found != 0);
}

bool checkVirtualPartitionData(ClonePoint& source, ClonePoint& destination, bool onlyFirst)
{
    Core::TraceScope scope("checkVirtualPartitionData");
    const VirtualPartitionRecord& record = virtualPartitionRecord();
    if (!record.found || !isRunFromConsole() || Hal::isWindowsPE() ||
        !isImageRestoreOption(source.getTransferOption()) || !isBootDisk(destination))
        return false;
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::int64_t v = record.start();
    const std::int64_t w = record.count();
    const std::size_t last = onlyFirst ? 1 : to.partitions.size();
    for (std::size_t i = 0; i < last && i < to.partitions.size(); ++i) {
        const ImagePartitionRecord& target = to.partitions[i];
        const std::int64_t p = target.firstSector;
        bool overlap = false;
        const bool sourced = i < from.partitions.size();
        if (sourced && driverAccepts(CopyDriverKind::Fat, source, destination, from, from.partitions[i], 0)) {
            overlap = p < v + w && v < p + 32;
        } else if (p >= v + w) {
            overlap = false;
        } else if (sourced && driverAccepts(CopyDriverKind::Ntfs, source, destination, from, from.partitions[i], 0)) {
            overlap = v < p + 128;
        } else {
            overlap = v < p + target.sectorCount;
        }
        if (overlap)
            raiseSystemError(static_cast<int>(ERROR_VPS_OVERLAPS_WITH_DESTINATION));
    }
    return false;
}

bool detectVirtualPartitionAndDetermineSafeLocation(ClonePoint& source, ClonePoint& destination, int index,
                                                     std::int64_t& start, std::int64_t& count,
                                                     VirtualPartitionRecord& record)
{
    Core::TraceScope scope("detectVirtualPartitionAndDetermineSafeLocation");
    (void)source;
    (void)index;
    VirtualPartitionRecord own;
    if (!recordOfDisk(destination, own) || !own.found)
        return false;
    record = own;
    start = 0;
    count = own.count();
    if (Hal::isWindowsPE()) {
        start = own.start();
        return true;
    }
    return false;
}

void checkAndNotifyUserOfVPReboot(ClonePoint& source, ClonePoint& destination, int index, std::int64_t newStart)
{
    Core::TraceScope scope("checkAndNotifyUserOfVPReboot");
    (void)source;
    (void)index;
    (void)newStart;
    if (restoreFixupOptions().relocateVirtualPartition)
        return;
    const bool remote = isRemoteDrive(destination.getDriveRecord());
    if (legacyRunFlags().batch ||
        !getQuestionCallback().askYesNoMsg(remote ? QUESTION_MANUAL_RELOCATE_REMOTE_VP : QUESTION_MANUAL_RELOCATE_VP,
                                           false, 0))
        raiseUserError(static_cast<int>(ERROR_NEED_TO_RELOCATE_VP));
}

bool relocateVirtualPartition(ClonePoint& source, ClonePoint& destination, int index, std::int64_t newStart)
{
    Core::TraceScope scope("relocateVirtualPartition");
    const bool remote = isRemoteDrive(destination.getDriveRecord());
    VirtualPartitionRecord remoteCopy;
    if (!recordOfDisk(destination, remoteCopy))
        return true;
    VirtualPartitionRecord& record = remote ? remoteCopy : virtualPartitionRecord();
    const std::int64_t e = record.start();
    const std::int64_t f = record.count();
    if (newStart == e)
        return true;
    // Nothing moves, and no peer reboots, unless the move was agreed to.
    checkAndNotifyUserOfVPReboot(source, destination, index, newStart);

    const ImageDriveRecord& to = destination.getDriveRecord();
    std::int64_t c = 63;
    std::int64_t d = to.totalSectors;
    if (index >= 0 && static_cast<std::size_t>(index) < to.partitions.size()) {
        c = to.partitions[static_cast<std::size_t>(index)].firstSector;
        d = c + to.partitions[static_cast<std::size_t>(index)].sectorCount;
    }
    if (remote)
        leaveRelocationMark();
    getQuestionCallback().requesterMsg(IO_MSG_RELOCATING_VP, 0, 0, IO_MSG_VP_TITLE);
    const std::int64_t a = newStart;
    if ((a > e && a < e + f) || (a <= e && a + f > e)) {
        const std::int64_t between = c + f < e && !to.partitions.empty() ? to.partitions.front().firstSector : d - f;
        MoveVirtualPartition(source, destination, record, between);
    }
    MoveVirtualPartition(source, destination, record, a);
    getQuestionCallback().closeMessageWindow();
    if (remote) {
        RebootSlave();
        return false;
    }
    return true;
}

bool MoveVirtualPartition(ClonePoint& source, ClonePoint& destination, VirtualPartitionRecord& record,
                          std::int64_t newStart)
{
    Core::TraceScope scope("MoveVirtualPartition");
    const int disk = destination.getDriveRecord().drive;
    const std::size_t bytes = sectorBytes(destination);
    const std::int64_t start = record.start();
    const std::int64_t count = record.count();
    if (start == newStart)
        return true;
    std::vector<std::uint8_t> boot(bytes);
    if (DiskRead(static_cast<std::uint8_t>(disk), static_cast<std::uint64_t>(start), 1, boot.data(), 1) != 0)
        raiseSystemError(static_cast<int>(ERROR_COPY_SECTOR_FAILURE), 1, osBootDiskNumber,
                         std::to_string(start).c_str(), std::to_string(newStart).c_str(), "1");
    BPBX block;
    GetBPBX(block, boot.data());
    block.hiddenSectors = static_cast<std::uint32_t>(newStart);
    std::memcpy(block.volumeLabel, kVirtualBootPartitionLabel, 11);
    PutBPBX(block, boot.data());
    // The body first: the boot sector's new place may be a sector still to be copied.
    const int result = CopyLocalDiskSectorsNoCache(source, destination, disk, start + 1, newStart + 1, count - 1);
    if (result != 0)
        raiseSystemError(static_cast<int>(ERROR_COPY_SECTOR_FAILURE), result, osBootDiskNumber,
                         std::to_string(start + 1).c_str(), std::to_string(newStart + 1).c_str(),
                         std::to_string(count - 1).c_str());
    if (DiskWrite(static_cast<std::uint8_t>(disk), static_cast<std::uint64_t>(newStart), 1, boot.data(), 1) != 0)
        raiseSystemError(static_cast<int>(ERROR_COPY_SECTOR_FAILURE), 1, osBootDiskNumber,
                         std::to_string(start).c_str(), std::to_string(newStart).c_str(), "1");

    record.setStart(static_cast<std::uint32_t>(newStart));
    std::uint8_t systemId = record.mbrSlot[4];
    CalcCylHeadSect(destination, false, newStart, record.mbrSlot.data() + 1, systemId, 1);
    const bool beyond = CalcCylHeadSect(destination, true, newStart + count - 1, record.mbrSlot.data() + 5, systemId, 1);
    if (beyond)
        systemId = 0x0E;
    else if (systemId != 0x01)
        systemId = 0x06;
    record.mbrSlot[4] = systemId;

    std::vector<std::uint8_t> mbr(bytes);
    if (DiskRead(static_cast<std::uint8_t>(disk), 0, 1, mbr.data(), 1) != 0)
        raiseSystemError(static_cast<int>(ERROR_COPY_SECTOR_FAILURE), 1, osBootDiskNumber, "0", "0", "1");
    std::memcpy(mbr.data() + 446 + 16 * record.slotIndex, record.mbrSlot.data(), 16);
    if (DiskWrite(static_cast<std::uint8_t>(disk), 0, 1, mbr.data(), 1) != 0)
        raiseSystemError(static_cast<int>(ERROR_COPY_SECTOR_FAILURE), 1, osBootDiskNumber, "0", "0", "1");
    return true;
}

int CopyLocalDiskSectorsNoCache(ClonePoint& source, ClonePoint& destination, int disk, std::int64_t from,
                                std::int64_t to, std::int64_t count)
{
    Core::TraceScope scope("CopyLocalDiskSectorsNoCache");
    (void)source;
    const std::size_t bytes = sectorBytes(destination);
    std::vector<std::uint8_t> buffer(bytes * kCopyChunk);
    // Towards higher sectors over an overlap: from the end backwards.
    const bool backwards = to > from && to < from + count;
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t m = std::min(count - done, kCopyChunk);
        const std::int64_t offset = backwards ? count - done - m : done;
        int result = DiskRead(static_cast<std::uint8_t>(disk), static_cast<std::uint64_t>(from + offset),
                              static_cast<std::uint64_t>(m), buffer.data(), 1);
        if (result != 0)
            return result;
        result = DiskWrite(static_cast<std::uint8_t>(disk), static_cast<std::uint64_t>(to + offset),
                           static_cast<std::uint64_t>(m), buffer.data(), 1);
        if (result != 0)
            return result;
        done += m;
    }
    return 0;
}

} // namespace Tovra
