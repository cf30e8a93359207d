#include "tovra/src/core/operations/PeerSlave/RemoteSlaveDeviceCommand.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Efi/EfiEnvironmentVariables.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "tovra/src/core/operations/CopyOperations/CloneOperationFlags.h"
#include "tovra/src/core/operations/CopyOperations/WindowsConfigUpdate.h"
#include "tovra/src/core/targets/DiskTable/DriveGeometryRecord.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/DiskTable/VirtualPartitionRecord.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/targets/DriveList/DriveInfoKeys.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/targets/PeerLink/PeerCommands.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "tovra/src/core/targets/TargetDevice/FindBlock.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/rml/TransportLog.h"
#include "Utilities/Properties/PropertyId.h"
#include "Utilities/Properties/PropertySet.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <vector>

namespace Tovra {

namespace {

using namespace PeerCommand;
using Utilities::Property;
using Utilities::PropertySet;
using Utilities::PropertyTag;
using Utilities::StringTableEntry;

const StringTableEntry kSlaveMessages[] = {
    {"MSG_SLAVE_FINISHED", MSG_SLAVE_FINISHED, "Secondary finished"},
    {"ERROR_PEER_WRITE_FAILED", ERROR_PEER_WRITE_FAILED, "The secondary could not write: %s"},
    {"ERROR_PEER_REQUEST_REFUSED", ERROR_PEER_REQUEST_REFUSED,
     "The secondary refused a malformed request (command %u, %u bytes)"},
};
const Utilities::StringTable kSlaveMessageTable(kSlaveMessages, std::size(kSlaveMessages));

constexpr std::uint32_t kSError = Utilities::computePropertyId("SError");
constexpr std::uint32_t kSCode = Utilities::computePropertyId("SCode");
constexpr std::uint32_t kSName = Utilities::computePropertyId("SName");
constexpr std::uint32_t kSGuid = Utilities::computePropertyId("SGuid");
constexpr std::uint32_t kSData = Utilities::computePropertyId("SData");
constexpr std::uint32_t kSOffset = Utilities::computePropertyId("SOffset");
constexpr std::uint32_t kSFormatting = Utilities::computePropertyId("SFormatting");

remoteSlaveDeviceCommand* gSlaveDevice = nullptr;

void display(std::uint32_t id)
{
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->displayMessage(id);
}

bool hasU64(const PropertySet& set, std::uint32_t id)
{
    return set.contains(id) && set[id].getTag() == PropertyTag::kUInt64 && set[id].getCount() > 0;
}

// A path the slave opens: named with its volume (a drive letter or a disk
// and partition before the colon), on a volume it has, without a ".." step.
bool onSlaveVolume(const std::string& name)
{
    const std::size_t colon = name.find(':');
    const std::size_t separator = name.find_first_of("\\/");
    if (colon == std::string::npos || colon == 0 || (separator != std::string::npos && separator < colon))
        return false;
    std::size_t start = colon + 1;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("\\/", start), name.size());
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    Filesystem::PathBreakdown parts;
    return Filesystem::breakPath(name, parts) && !parts.volumePart.empty();
}

// Bytes per sector of a disk of the table; 512 for a slot without one.
std::uint32_t diskSectorSize(std::uint16_t disk)
{
    const Disk::DiskDriveRef drive = disk <= 0xFF ? getTovraDisk(disk, false) : nullptr;
    const std::int64_t bytes = drive ? drive->getBytesPerSector() : 0;
    return bytes > 0 && bytes <= kMaxTransfer ? static_cast<std::uint32_t>(bytes) : kSectorSize;
}

// The sectors from first to last of the disk, straight to the disk table.
int directTransfer(std::uint8_t disk, std::uint64_t first, std::uint64_t last, std::uint8_t* buffer, bool write,
                   std::uint8_t flag)
{
    const std::uint64_t count = last - first + 1;
    return write ? DiskWrite(disk, first, count, buffer, flag) : DiskRead(disk, first, count, buffer, flag);
}

} // namespace

remoteSlaveDeviceCommand* currentSlaveDevice()
{
    return gSlaveDevice;
}

int transferDiskSectors(std::uint8_t disk, std::uint64_t first, std::uint64_t last, std::uint8_t* buffer, bool write,
                        std::uint8_t flag)
{
    Core::TraceScope scope("remoteSlaveDeviceCommand", "transferDiskSectors");
    if (last < first)
        return 0;
    Disk::VolumeContainerManager* containers = volumeContainerService();
    Disk::VolumeList volumes;
    if (containers != nullptr)
        volumes = containers->getAllVolumes(disk);
    std::sort(volumes.begin(), volumes.end(), Disk::VolumeContainer::startsAscending);
    const std::uint64_t sectorSize = diskSectorSize(disk);
    int result = 0;
    for (const Disk::PartitionNodePtr& volume : volumes) {
        if (first > last || result != 0)
            break;
        const std::shared_ptr<Disk::BlockDevice> device = volume ? volume->getBlockDevice() : nullptr;
        if (!device)
            continue;
        const std::uint64_t start = device->getAbsoluteLba(0);
        const std::uint64_t blocks = device->getBlockCount();
        if (blocks == 0 || start + blocks <= first || start > last)
            continue;
        // A volume of several extents has no single start on this disk, nor
        // one whose blocks are not the disk's sectors: its sectors cannot be
        // mapped by one offset.
        if (device->getExtents().size() != 1 || device->getBytesPerBlock() != sectorSize)
            return 1;
        if (first < start) {
            const std::uint64_t end = std::min(last, start - 1);
            result = directTransfer(disk, first, end, buffer, write, flag);
            buffer += (end - first + 1) * sectorSize;
            first = end + 1;
            if (result != 0)
                break;
        }
        const std::uint64_t end = std::min(last, start + blocks - 1);
        if (first <= end) {
            const std::uint64_t count = end - first + 1;
            try {
                const bool ok = write ? device->write(first - start, count, buffer) : device->read(first - start, count, buffer);
                if (!ok)
                    result = 1;
            } catch (const Core::XRuntime&) {
                result = 1;
            }
            buffer += count * sectorSize;
            first = end + 1;
        }
    }
    if (result == 0 && first <= last)
        result = directTransfer(disk, first, last, buffer, write, flag);
    return result;
}

const remoteSlaveDeviceCommand::Handler remoteSlaveDeviceCommand::kHandlers[kLast + 1] = {
    &remoteSlaveDeviceCommand::SlaveSendSlaveFinish,              // 0
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 1
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 2
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 3
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 4
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 5
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 6
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 7
    &remoteSlaveDeviceCommand::SlaveVersion,                      // 8
    &remoteSlaveDeviceCommand::SlaveClose,                        // 9
    &remoteSlaveDeviceCommand::SlaveFilelength,                   // 10
    &remoteSlaveDeviceCommand::SlaveGrabBuffer,                   // 11
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 12
    &remoteSlaveDeviceCommand::SlaveGetCwd,                       // 13
    &remoteSlaveDeviceCommand::SlaveNumDrives,                    // 14
    &remoteSlaveDeviceCommand::SlaveUnSubstA,                     // 15
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 16
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 17
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 18
    &remoteSlaveDeviceCommand::SlaveFindFirst,                    // 19
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 20
    &remoteSlaveDeviceCommand::SlaveGetFreeSpace,                 // 21
    &remoteSlaveDeviceCommand::SlaveFindNext,                     // 22
    &remoteSlaveDeviceCommand::SlaveLseek,                        // 23
    &remoteSlaveDeviceCommand::SlaveRead,                         // 24
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 25
    &remoteSlaveDeviceCommand::SlaveDoOpen,                       // 26
    &remoteSlaveDeviceCommand::SlaveWrite,                        // 27
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 28
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 29
    &remoteSlaveDeviceCommand::SlaveGetGeometryAndDiskType,       // 30
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 31
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 32
    &remoteSlaveDeviceCommand::SlaveSwitchReadModes,              // 33
    &remoteSlaveDeviceCommand::SlaveGetTransferOption,            // 34
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 35
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 36
    &remoteSlaveDeviceCommand::SlaveMakeDirectory,                // 37
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 38
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 39
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 40
    &remoteSlaveDeviceCommand::SlaveEof,                          // 41
    &remoteSlaveDeviceCommand::SlaveStartDriveEnumeration,        // 42
    &remoteSlaveDeviceCommand::SlaveGetNextDrive,                 // 43
    &remoteSlaveDeviceCommand::SlaveSetCurrentDevice,             // 44
    &remoteSlaveDeviceCommand::SlaveGetDriveInfo,                 // 45
    &remoteSlaveDeviceCommand::SlaveRebootSlave,                  // 46
    &remoteSlaveDeviceCommand::SlaveGetRemoteVirtualPartitionInfo, // 47
    &remoteSlaveDeviceCommand::SlaveLockDisk,                     // 48
    &remoteSlaveDeviceCommand::SlaveUnlockDisk,                   // 49
    &remoteSlaveDeviceCommand::SlaveLockVolume,                   // 50
    &remoteSlaveDeviceCommand::SlaveUnlockVolume,                 // 51
    &remoteSlaveDeviceCommand::SlaveGetLastError,                 // 52
    &remoteSlaveDeviceCommand::SlaveSetupForBulkAccess,           // 53
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 54
    &remoteSlaveDeviceCommand::SlaveRemoveFilesystemsOnPartition, // 55
    &remoteSlaveDeviceCommand::SlaveContinue,                     // 56
    &remoteSlaveDeviceCommand::SlaveContinue,                     // 57
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 58
    &remoteSlaveDeviceCommand::SlaveReleaseFilesystem,            // 59
    &remoteSlaveDeviceCommand::SlaveGetFileInfo64,                // 60
    &remoteSlaveDeviceCommand::SlaveReadDiskSectorsNoCache64,     // 61
    &remoteSlaveDeviceCommand::SlaveWriteDiskSectorsNoCache64,    // 62
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 63
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 64
    &remoteSlaveDeviceCommand::SlaveUnassigned,                   // 65
    &remoteSlaveDeviceCommand::SlaveSetNativePartitionLayout,     // 66
    &remoteSlaveDeviceCommand::SlaveUpdateWindowsConfig,          // 67
    &remoteSlaveDeviceCommand::SlaveNotifyExternalFormat,         // 68
    &remoteSlaveDeviceCommand::SlaveGetEfiVar,                    // 69
    &remoteSlaveDeviceCommand::SlaveSetEfiVar,                    // 70
};

remoteSlaveDeviceCommand::remoteSlaveDeviceCommand(std::unique_ptr<deviceCommand> local)
    : mLocalDevice(local ? std::move(local) : std::make_unique<LfoDeviceCommand>())
{
    gSlaveDevice = this;
}

remoteSlaveDeviceCommand::~remoteSlaveDeviceCommand()
{
    if (gSlaveDevice == this)
        gSlaveDevice = nullptr;
}

bool remoteSlaveDeviceCommand::DoOpen(const std::string& name, int mode, bool createDirectories)
{
    return deviceCommand::Open(mLocalDevice.get(), name, mode, createDirectories);
}

std::shared_ptr<Core::GenericError> remoteSlaveDeviceCommand::GetLastError()
{
    if (!mWriteFailure.empty())
        return std::make_shared<Core::ErrorString>(mWriteFailure);
    return mLocalDevice->GetLastError();
}

void remoteSlaveDeviceCommand::MallocSlaveBuff(std::uint32_t size)
{
    mBufferSize = size;
    mBuffer = std::make_shared<std::vector<std::uint8_t>>(size);
}

void remoteSlaveDeviceCommand::growBuffer(std::uint32_t size)
{
    // A request of no bytes still finds a buffer.
    if (mBufferSize < size || !mBuffer)
        MallocSlaveBuff(std::max(size, mBufferSize));
}

void remoteSlaveDeviceCommand::keepWriteFailure(const std::string& text)
{
    if (!mWriteFailure.empty())
        return;
    mWriteFailure = text.empty() ? std::string("write failed") : text;
    MCastLogPrintf(50, "RawSlaveLoop: %s\n", mWriteFailure.c_str());
}

void remoteSlaveDeviceCommand::requirePayload(std::uint32_t length, std::uint16_t command)
{
    if (channel_->receivedHeader().length != length)
        raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED), static_cast<unsigned>(command),
                         static_cast<unsigned>(channel_->receivedHeader().length));
}

void remoteSlaveDeviceCommand::requireAtMost(std::uint32_t limit)
{
    if (channel_->receivedHeader().length > limit)
        raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED),
                         static_cast<unsigned>(channel_->receivedHeader().command),
                         static_cast<unsigned>(channel_->receivedHeader().length));
}

std::uint32_t remoteSlaveDeviceCommand::readU32()
{
    std::uint8_t bytes[4];
    channel_->recvData(bytes, 4);
    return Core::loadBigEndian32(bytes);
}

std::string remoteSlaveDeviceCommand::readName(std::uint32_t limit)
{
    const std::uint32_t length = channel_->receivedHeader().length;
    if (length == 0 || length > limit)
        raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED), static_cast<unsigned>(channel_->receivedHeader().command),
                         static_cast<unsigned>(length));
    std::vector<char> bytes(length + 1, '\0');
    channel_->recvData(bytes.data(), length);
    // The text ends at its NUL, or where the buffer does.
    return std::string(bytes.data());
}

void remoteSlaveDeviceCommand::RawSlaveLoop()
{
    Core::TraceScope scope("remoteSlaveDeviceCommand", "RawSlaveLoop");
    if (channel_ == nullptr)
        return;
    try {
        for (;;) {
            // A Control-C ends the link even while the master keeps it busy.
            userInterrupt();
            const bool wait = !mCommandWaiting;
            const std::uint16_t command = channel_->recvCommand(wait);
            mCommandWaiting = false;
            if (command > kLast) {
                std::fprintf(stderr, "RawSlaveLoop: Unknown command type: %u\n", static_cast<unsigned>(command));
                raiseInternalError(17001, "RawSlaveLoop: Unknown type: %u", static_cast<unsigned>(command));
            }
            MCastLogPrintf(10, "RawSlaveLoop: command %u, value %u, %u bytes\n", static_cast<unsigned>(command),
                           static_cast<unsigned>(channel_->receivedHeader().value),
                           static_cast<unsigned>(channel_->receivedHeader().length));
            if ((this->*kHandlers[command])())
                return;
        }
    } catch (...) {
        removeUnfinishedImage();
        throw;
    }
}

void remoteSlaveDeviceCommand::removeUnfinishedImage() noexcept
{
    if (mUnfinishedImage.empty())
        return;
    const std::string name = std::move(mUnfinishedImage);
    mUnfinishedImage.clear();
    try {
        mLocalDevice->Close();
        const bool removed = deviceCommand::DeleteFileOnDevice(mLocalDevice.get(), name);
        MCastLogPrintf(50, "RawSlaveLoop: %s the unfinished image file \"%s\"\n", removed ? "removed" : "could not remove",
                       name.c_str());
    } catch (...) {
    }
}

bool remoteSlaveDeviceCommand::SlaveSendSlaveFinish()
{
    display(MSG_SLAVE_FINISHED);
    channel_->sendCommand(kSlaveFinish, mWriteFailure.empty() ? 0 : kWriteFailed);
    if (!mUpdateFailure.empty())
        raiseWindowsConfigNotUpdated(mUpdateFailureDisk, mUpdateFailure);
    return true;
}

bool remoteSlaveDeviceCommand::SlaveVersion()
{
    channel_->sendVersionInfo();
    return false;
}

bool remoteSlaveDeviceCommand::SlaveClose()
{
    mLocalDevice->Close();
    mUnfinishedImage.clear();
    return false;
}

bool remoteSlaveDeviceCommand::SlaveFilelength()
{
    std::uint8_t length[8];
    Core::storeBigEndian64(length, static_cast<std::uint64_t>(mLocalDevice->Filelength()));
    channel_->sendCommand(kFilelength, mWriteFailure.empty() ? 0 : kWriteFailed, length, 8);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveGrabBuffer()
{
    requirePayload(12, kGrabBuffer);
    std::uint8_t request[12];
    channel_->recvData(request, 12);
    const std::int64_t position = static_cast<std::int64_t>(Core::loadBigEndian64(request));
    const std::uint32_t count = std::min(Core::loadBigEndian32(request + 8), kMaxTransfer);
    if (count == 0) {
        channel_->sendCommand(kGrabBuffer, mLocalDevice->GrabBuffer(position, nullptr, 0));
        return false;
    }
    std::vector<std::uint8_t> bytes(count);
    const std::uint32_t result = mLocalDevice->GrabBuffer(position, bytes.data(), count);
    // Only what the device copied: it copies when the count holds its buffer.
    const std::uint32_t copied = result <= count ? result : 0;
    channel_->sendCommand(kGrabBuffer, result, bytes.data(), copied);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveGetCwd()
{
    const std::uint32_t size = std::min(channel_->receivedHeader().value, kMaxPath);
    std::vector<char> cwd(size + 1, '\0');
    if (size == 0 || !GetLocalCwd(cwd.data(), size))
        cwd[0] = '\0';
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(cwd.data()) + 1);
    channel_->sendCommand(kGetCwd, length, cwd.data(), length);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveNumDrives()
{
    channel_->sendCommand(kNumDrives, static_cast<std::uint32_t>(getHighestTovraDiskNumber() + 1));
    return false;
}

bool remoteSlaveDeviceCommand::SlaveUnSubstA()
{
    UnSubstLocalA();
    return false;
}

void remoteSlaveDeviceCommand::replyFindRecord(std::uint16_t command, bool found)
{
    if (found)
        channel_->sendCommand(command, 1, &findBlock(), sizeof(ffblk));
    else
        channel_->sendCommand(command, 0);
}

bool remoteSlaveDeviceCommand::SlaveFindFirst()
{
    const std::string pattern = readName(kMaxPath);
    replyFindRecord(kFindFirst, mLocalDevice->FindFirst(pattern));
    return false;
}

bool remoteSlaveDeviceCommand::SlaveGetFreeSpace()
{
    const std::string path = readName(kMaxPath);
    std::uint8_t free[8];
    Core::storeBigEndian64(free, static_cast<std::uint64_t>(mLocalDevice->GetFreeSpaceForName(path)));
    channel_->sendCommand(kGetFreeSpace, 0, free, 8);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveFindNext()
{
    replyFindRecord(kFindNext, mLocalDevice->FindNext());
    return false;
}

bool remoteSlaveDeviceCommand::SlaveLseek()
{
    requirePayload(12, kLseek);
    std::uint8_t request[12];
    channel_->recvData(request, 12);
    std::uint32_t origin = Core::loadBigEndian32(request);
    if (origin == 1)
        origin = 0;
    const std::int64_t offset = static_cast<std::int64_t>(Core::loadBigEndian64(request + 4));
    std::uint8_t position[8];
    Core::storeBigEndian64(position, static_cast<std::uint64_t>(mLocalDevice->Lseek(offset, static_cast<int>(origin))));
    channel_->sendCommand(kLseek, mWriteFailure.empty() ? 0 : kWriteFailed, position, 8);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveRead()
{
    requirePayload(4, kRead);
    std::uint32_t count = readU32();
    if (!mStreamingReads) {
        // A count above the cap reads the cap: the master takes a short
        // read as it comes.
        count = std::min(count, kMaxTransfer);
        growBuffer(count);
        const std::int32_t got = count > 0 ? mLocalDevice->Read(mBuffer->data(), count) : 0;
        if (got != -1)
            channel_->sendCommand(kRead, 0, mBuffer->data(), static_cast<std::uint32_t>(std::max(got, 0)));
        if (got < static_cast<std::int64_t>(count))
            channel_->sendCommand(kRead, 0);
        return false;
    }
    growBuffer(kStreamPiece);
    for (;;) {
        const std::uint32_t piece = count == kStartStream ? kStreamPiece : std::min(count, kStreamPiece);
        const std::int32_t got = mLocalDevice->Read(mBuffer->data(), piece);
        if (got <= 0) {
            channel_->sendCommand(kRead, 0);
            return false;
        }
        channel_->sendCommand(kRead, 0, mBuffer->data(), static_cast<std::uint32_t>(got));
        pollKeepAlive();
        if (count != kStartStream)
            count -= std::min(count, static_cast<std::uint32_t>(got));
        if (channel_->pollWhileWaiting() && channel_->recvWaiting()) {
            mCommandWaiting = true;
            return false;
        }
        if (count == 0)
            return false;
    }
}

bool remoteSlaveDeviceCommand::SlaveDoOpen()
{
    requirePayload(kOpenName, kDoOpen);
    char name[kOpenName + 1] = {};
    channel_->recvData(name, kOpenName);
    name[kOpenName - 1] = '\0';
    const int mode = static_cast<int>(channel_->receivedHeader().value);
    bool opened = false;
    if (onSlaveVolume(name)) {
        opened = deviceCommand::Open(mLocalDevice.get(), name, mode, false);
        // An open replaces the file open before.
        if (opened)
            mUnfinishedImage = mode == kOpenCreate ? name : std::string();
    } else {
        MCastLogPrintf(50, "RawSlaveLoop: refused to open \"%s\": not a path on a volume of this computer\n", name);
    }
    channel_->sendCommand(kDoOpen, opened ? 1 : 0);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveWrite()
{
    const std::uint32_t length = channel_->receivedHeader().length;
    if (length < 4 || length - 4 > kMaxTransfer)
        raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED), static_cast<unsigned>(kWrite),
                         static_cast<unsigned>(length));
    const std::uint32_t n = length - 4;
    growBuffer(n);
    readU32();
    if (n > 0)
        channel_->recvData(mBuffer->data(), n);
    // After a failed write nothing more is written: the file is already
    // incomplete, and the master learns of it at its next question.
    if (!mWriteFailure.empty() || n == 0)
        return false;
    const std::int32_t written = mLocalDevice->Write(mBuffer->data(), n);
    if (written != static_cast<std::int32_t>(n)) {
        std::string text = lastErrorText(*mLocalDevice);
        keepWriteFailure(text.empty() ? getMessageText(ERROR_DISK_FULL_CANNOT_CONTINUE) : text);
    }
    return false;
}

bool remoteSlaveDeviceCommand::SlaveGetGeometryAndDiskType()
{
    const std::uint32_t disk = channel_->receivedHeader().value;
    const bool known = disk <= 0xFF && getTovraDisk(static_cast<int>(disk), false) &&
                       GetLocalGeometryAndDiskType(static_cast<std::uint8_t>(disk), false);
    if (known)
        channel_->sendCommand(kGetGeometryAndDiskType, 1, getTovraDiskGeometry(static_cast<int>(disk)).bytes.data(),
                              DriveGeometryRecord::kSize);
    else
        channel_->sendCommand(kGetGeometryAndDiskType, 0);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveSwitchReadModes()
{
    mStreamingReads = !mStreamingReads;
    return false;
}

bool remoteSlaveDeviceCommand::SlaveGetTransferOption()
{
    return false;
}

bool remoteSlaveDeviceCommand::SlaveMakeDirectory()
{
    const std::string path = readName(kMaxPath);
    channel_->sendCommand(kMakeDirectory, mLocalDevice->MakeDirectory(path) ? 1 : 0);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveEof()
{
    channel_->sendCommand(kEof, mLocalDevice->Eof() ? 1 : 0);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveStartDriveEnumeration()
{
    mLocalDevice->StartDriveEnumeration(channel_->receivedHeader().value != 0);
    return false;
}

void remoteSlaveDeviceCommand::replyDriveInfo(std::uint16_t command, bool found, const DriveInfo& info)
{
    PropertySet set;
    if (found)
        storeDriveInfoKeys(set, info);
    channel_->sendPropertySet(command, found ? 1 : 0, set);
}

bool remoteSlaveDeviceCommand::SlaveGetNextDrive()
{
    auto info = std::make_unique<DriveInfo>();
    const bool found = mLocalDevice->GetNextDrive(*info);
    replyDriveInfo(kGetNextDrive, found, *info);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveSetCurrentDevice()
{
    const std::string name = readName(kMaxPath);
    std::unique_ptr<deviceCommand> device(deviceCommand::makeDevice(1, name, nullptr, nullptr));
    channel_->sendCommand(kMakeDevice, device ? 1 : 0);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveGetDriveInfo()
{
    const std::string name = readName(kMaxPath);
    auto info = std::make_unique<DriveInfo>();
    const bool found = mLocalDevice->GetDriveInfo(name, *info);
    replyDriveInfo(kGetDriveInfo, found, *info);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveRebootSlave()
{
    Finish();
    return false;
}

bool remoteSlaveDeviceCommand::SlaveGetRemoteVirtualPartitionInfo()
{
    const VirtualPartitionRecord& record = virtualPartitionRecord();
    if (record.found == 0) {
        channel_->sendCommand(kGetVirtualPartitionInfo, 0);
        return false;
    }
    const std::array<std::uint8_t, 21> bytes = record.serialise();
    channel_->sendCommand(kGetVirtualPartitionInfo, 1, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return false;
}

bool remoteSlaveDeviceCommand::SlaveLockDisk()
{
    requirePayload(3, kLockDisk);
    std::uint8_t request[3];
    channel_->recvData(request, 3);
    const Disk::DiskDriveRef disk = getTovraDisk(request[0], false);
    const bool locked = disk && disk->lock(request[1], request[2] != 0);
    channel_->sendCommand(kLockDisk, locked ? 1 : 0);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveUnlockDisk()
{
    requirePayload(3, kUnlockDisk);
    std::uint8_t request[3];
    channel_->recvData(request, 3);
    const Disk::DiskDriveRef disk = getTovraDisk(request[0], false);
    const bool unlocked = disk && disk->unlock(request[1]);
    channel_->sendCommand(kUnlockDisk, unlocked ? 1 : 0);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveLockVolume()
{
    requirePayload(VolumeLockInfo::kSize, kLockVolume);
    VolumeLockInfo info;
    channel_->recvData(info.bytes.data(), VolumeLockInfo::kSize);
    const VolumeLockInfo result = lockSlaveVolume(info);
    channel_->sendCommand(kLockVolume, 0, result.bytes.data(), VolumeLockInfo::kSize);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveUnlockVolume()
{
    requirePayload(VolumeLockInfo::kSize, kUnlockVolume);
    VolumeLockInfo info;
    channel_->recvData(info.bytes.data(), VolumeLockInfo::kSize);
    const VolumeLockInfo result = unlockSlaveVolume(info);
    channel_->sendCommand(kUnlockVolume, 0, result.bytes.data(), VolumeLockInfo::kSize);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveGetLastError()
{
    std::string text = lastErrorText(*this);
    if (text.empty()) {
        channel_->sendCommand(kGetLastError, 0);
        return false;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kMaxPath - 1) + 1);
    text.resize(length - 1);
    channel_->sendCommand(kGetLastError, length, text.c_str(), length);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveSetupForBulkAccess()
{
    const std::uint32_t value = channel_->receivedHeader().value;
    if (value == kBulkOff)
        mLocalDevice->SetupForBulkAccess(false, 0);
    else
        mLocalDevice->SetupForBulkAccess(true, value);
    return false;
}

namespace {

Filesystem::LfoFilesystemManager* fileAccessLayer()
{
    return dynamic_cast<Filesystem::LfoFilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LfoFilesystemManager"));
}

} // namespace

bool remoteSlaveDeviceCommand::SlaveRemoveFilesystemsOnPartition()
{
    const std::int32_t disk = static_cast<std::int32_t>(channel_->receivedHeader().value);
    PropertySet set;
    requireAtMost(kMaxPropertySet);
    channel_->recvPropertySet(set);
    if (!hasU64(set, kSOffset))
        return false;
    const bool formatting = set.contains(kSFormatting) && set[kSFormatting].getTag() == PropertyTag::kBool &&
                            set[kSFormatting].getCount() > 0 && set[kSFormatting].getBool();
    if (auto* files = fileAccessLayer())
        files->removeFilesystemsOnPartition(disk, set[kSOffset].getUInt64(), formatting);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveReleaseFilesystem()
{
    const std::int32_t disk = static_cast<std::int32_t>(channel_->receivedHeader().value);
    PropertySet set;
    requireAtMost(kMaxPropertySet);
    channel_->recvPropertySet(set);
    if (hasU64(set, kSOffset))
        if (auto* files = fileAccessLayer())
            files->releaseFilesystem(disk, set[kSOffset].getUInt64());
    return false;
}

bool remoteSlaveDeviceCommand::SlaveGetFileInfo64()
{
    const std::string path = readName(kMaxPath);
    replyFindRecord(kGetFileInfo, mLocalDevice->GetFileInfo(path));
    return false;
}

std::uint32_t remoteSlaveDeviceCommand::requireSectorBytes(const SectorRequest& request, std::uint16_t command)
{
    // The count in the disk's own sectors, the value their bytes.
    const std::uint64_t sectorSize = diskSectorSize(request.disk);
    const std::uint32_t n = channel_->receivedHeader().value;
    if (request.count > kMaxTransfer / sectorSize || n != request.count * sectorSize)
        raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED), static_cast<unsigned>(command),
                         static_cast<unsigned>(channel_->receivedHeader().length));
    return n;
}

bool remoteSlaveDeviceCommand::SlaveReadDiskSectorsNoCache64()
{
    requirePayload(kSectorRequest, kReadSectors);
    std::uint8_t bytes[kSectorRequest];
    channel_->recvData(bytes, kSectorRequest);
    const SectorRequest request = loadSectorRequest(bytes);
    const std::uint32_t n = requireSectorBytes(request, kReadSectors);
    if (request.count == 0) {
        // The master's sync: whether a write before it failed.
        channel_->sendCommand(kReadSectors, mWriteFailure.empty() ? kSyncClean : kSyncWriteFailed);
        return false;
    }
    growBuffer(n);
    int result = 1;
    if (request.disk <= 0xFF && getTovraDisk(request.disk, false))
        result = transferDiskSectors(static_cast<std::uint8_t>(request.disk), request.first,
                                     request.first + request.count - 1, mBuffer->data(), false, request.flag);
    channel_->sendCommand(kReadSectors, static_cast<std::uint32_t>(result), mBuffer->data(), n);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveWriteDiskSectorsNoCache64()
{
    const std::uint32_t n = channel_->receivedHeader().value;
    if (channel_->receivedHeader().length < kSectorRequest || channel_->receivedHeader().length - kSectorRequest != n)
        raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED), static_cast<unsigned>(kWriteSectors),
                         static_cast<unsigned>(channel_->receivedHeader().length));
    std::uint8_t bytes[kSectorRequest];
    channel_->recvData(bytes, kSectorRequest);
    const SectorRequest request = loadSectorRequest(bytes);
    if (request.count == 0)
        raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED), static_cast<unsigned>(kWriteSectors),
                         static_cast<unsigned>(channel_->receivedHeader().length));
    requireSectorBytes(request, kWriteSectors);
    growBuffer(n);
    channel_->recvData(mBuffer->data(), n);
    if (settingsFlag(Utilities::Keys::kNoWrite, false))
        return false;
    if (!mWriteFailure.empty())
        return false;
    int result = 1;
    if (request.disk <= 0xFF && getTovraDisk(request.disk, false))
        result = transferDiskSectors(static_cast<std::uint8_t>(request.disk), request.first,
                                     request.first + request.count - 1, mBuffer->data(), true, request.flag);
    if (result == 0) {
        cloneOperationFlags().diskWritten = true;
    } else {
        char text[96];
        std::snprintf(text, sizeof text, "writing sectors %llu to %llu of disk %u failed",
                      static_cast<unsigned long long>(request.first),
                      static_cast<unsigned long long>(request.first + request.count - 1),
                      static_cast<unsigned>(request.disk) + 1);
        keepWriteFailure(text);
    }
    return false;
}

bool remoteSlaveDeviceCommand::SlaveSetNativePartitionLayout()
{
    const std::uint32_t disk = channel_->receivedHeader().value;
    if (disk <= 0xFF)
        LocalSetNativePartitionLayout(static_cast<std::uint8_t>(disk));
    return false;
}

// The master sends the update once every sector of the disk is written;
// the reply says whether it was done. A failure also ends this side with
// the update's error once the master has finished.
bool remoteSlaveDeviceCommand::SlaveUpdateWindowsConfig()
{
    const std::uint32_t disk = channel_->receivedHeader().value;
    PropertySet set;
    requireAtMost(kMaxPropertySet);
    if (!channel_->recvPropertySet(set))
        raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED), static_cast<unsigned>(kUpdateWindowsConfig),
                         static_cast<unsigned>(channel_->receivedHeader().length));
    std::string failure;
    if (disk > 0xFF || !getTovraDisk(static_cast<int>(disk), false)) {
        failure = "the secondary has no disk " + std::to_string(disk + 1);
    } else {
        // The master wrote the disk under this side's volumes: they are read
        // again, with the new table and ids, before the update finds them.
        notifyLocalExternalFormat(static_cast<std::uint8_t>(disk), true);
        notifyLocalExternalFormat(static_cast<std::uint8_t>(disk), false);
        failure = updateLocalWindowsConfig(static_cast<std::uint8_t>(disk), set);
    }
    PropertySet reply;
    if (!failure.empty()) {
        MCastLogPrintf(50, "RawSlaveLoop: the Windows boot configuration of disk %u was not updated: %s\n",
                       static_cast<unsigned>(disk) + 1, failure.c_str());
        if (mUpdateFailure.empty()) {
            mUpdateFailure = failure;
            mUpdateFailureDisk = static_cast<int>(disk);
        }
        reply.set(Property(kSError, failure));
    }
    channel_->sendPropertySet(kUpdateWindowsConfig, failure.empty() ? kReplyDone : kReplyFailed, reply);
    return false;
}

bool remoteSlaveDeviceCommand::SlaveNotifyExternalFormat()
{
    requirePayload(4, kNotifyExternalFormat);
    const std::uint32_t disk = channel_->receivedHeader().value;
    const std::uint32_t flag = readU32();
    if (disk <= 0xFF && getTovraDisk(static_cast<int>(disk), false))
        notifyLocalExternalFormat(static_cast<std::uint8_t>(disk), flag != 0);
    return false;
}

namespace {

// The request's name and vendor GUID; anything else is no request of the
// command.
void readEfiRequest(remoteComm& channel, std::uint16_t command, PropertySet& set, std::u16string& name,
                    Utilities::UUID& guid)
{
    const std::uint32_t length = channel.receivedHeader().length;
    if (length > kMaxPropertySet || !channel.recvPropertySet(set) || !set.contains(kSName) ||
        set[kSName].getTag() != PropertyTag::kUcs2String || set[kSName].getCount() != 1 || !set.contains(kSGuid) ||
        set[kSGuid].getTag() != PropertyTag::kUuid || set[kSGuid].getCount() != 1)
        raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED), static_cast<unsigned>(command),
                         static_cast<unsigned>(length));
    name = set[kSName].getUcs2String();
    guid = set[kSGuid].getUuid();
}

// The reply of a firmware call: done, or the error's text and, when the
// firmware named it, its code.
void replyEfi(remoteComm& channel, std::uint16_t command, const Efi::ErrorRef& error, PropertySet reply)
{
    if (error) {
        std::ostringstream text;
        error->write(text);
        std::string description = text.str();
        while (!description.empty() && description.back() == '\n')
            description.pop_back();
        reply = PropertySet();
        reply.set(Property(kSError, description));
        if (const auto* win32 = dynamic_cast<const Core::ErrorWin32*>(error.get()))
            reply.set(Property(kSCode, static_cast<std::uint32_t>(win32->getErrorCode())));
    }
    channel.sendPropertySet(command, error ? kReplyFailed : kReplyDone, reply);
}

} // namespace

// This computer's firmware variables, for the master.
bool remoteSlaveDeviceCommand::SlaveGetEfiVar()
{
    PropertySet request;
    std::u16string name;
    Utilities::UUID guid{};
    readEfiRequest(*channel_, kGetEfiVar, request, name, guid);
    std::vector<std::uint8_t> buffer(kEfiVarBuffer);
    std::uint64_t count = 0;
    const Efi::ErrorRef error =
        Efi::EfiEnvironmentVariables::getInstance().readVar(name, guid, buffer.data(), buffer.size(), count);
    PropertySet reply;
    if (!error)
        reply.set(Property(kSData, buffer.data(), static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kEfiVarBuffer))));
    replyEfi(*channel_, kGetEfiVar, error, std::move(reply));
    return false;
}

bool remoteSlaveDeviceCommand::SlaveSetEfiVar()
{
    PropertySet request;
    std::u16string name;
    Utilities::UUID guid{};
    readEfiRequest(*channel_, kSetEfiVar, request, name, guid);
    std::vector<std::uint8_t> data;
    if (request.contains(kSData)) {
        if (request[kSData].getTag() != PropertyTag::kBinary || request[kSData].getCount() != 1)
            raiseSystemError(static_cast<int>(ERROR_PEER_REQUEST_REFUSED), static_cast<unsigned>(kSetEfiVar),
                             static_cast<unsigned>(channel_->receivedHeader().length));
        data.resize(static_cast<std::size_t>(request[kSData].getUInt64()));
        if (!data.empty())
            request[kSData].getBinary(data.data());
    }
    // No data deletes the variable.
    const Efi::ErrorRef error = Efi::EfiEnvironmentVariables::getInstance().writeVar(
        name, guid, data.empty() ? nullptr : data.data(), data.size());
    replyEfi(*channel_, kSetEfiVar, error, PropertySet());
    return false;
}

bool remoteSlaveDeviceCommand::SlaveContinue()
{
    return false;
}

bool remoteSlaveDeviceCommand::SlaveUnassigned()
{
    return true;
}

} // namespace Tovra
