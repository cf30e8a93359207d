// The slave's side of the peer link: a device over a local image-file
// device that, once a master has connected, serves the master's commands on
// its image files, disks and volumes until the master ends the link.
#pragma once

#include "tovra/src/core/targets/PeerLink/PeerCommands.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class remoteSlaveDeviceCommand : public deviceCommand {
public:
    // The local device is an image file on a volume unless one is given.
    explicit remoteSlaveDeviceCommand(std::unique_ptr<deviceCommand> local = nullptr);
    ~remoteSlaveDeviceCommand() override;

    int getDeviceType() override { return kDeviceRemoteSlave; }
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override;
    bool Close() override { return mLocalDevice->Close(); }
    std::int64_t Lseek(std::int64_t offset, int origin) override { return mLocalDevice->Lseek(offset, origin); }
    std::int32_t Read(void* buffer, std::uint32_t length) override { return mLocalDevice->Read(buffer, length); }
    std::int32_t Write(const void* buffer, std::uint32_t length) override
    {
        return mLocalDevice->Write(buffer, length);
    }
    void StartDriveEnumeration(bool writableOnly) override { mLocalDevice->StartDriveEnumeration(writableOnly); }
    bool GetNextDrive(DriveInfo& info) override { return mLocalDevice->GetNextDrive(info); }
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override
    {
        return mLocalDevice->GetDriveInfo(name, info);
    }
    std::shared_ptr<Core::GenericError> GetLastError() override;
    bool Eof() override { return mLocalDevice->Eof(); }
    std::int64_t Filelength() override { return mLocalDevice->Filelength(); }
    bool GetFileInfo(const std::string& name) override { return mLocalDevice->GetFileInfo(name); }
    bool FindFirst(const std::string& pattern) override { return mLocalDevice->FindFirst(pattern); }
    bool FindNext() override { return mLocalDevice->FindNext(); }
    std::int64_t GetFreeSpaceOnDevice() override { return mLocalDevice->GetFreeSpaceOnDevice(); }
    std::uint32_t GrabBuffer(std::int64_t position, void* buffer, std::uint32_t length) override
    {
        return mLocalDevice->GrabBuffer(position, buffer, length);
    }
    bool MakeDirectory(const std::string& path) override { return mLocalDevice->MakeDirectory(path); }
    void SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize) override
    {
        mLocalDevice->SetupForBulkAccess(useGivenSize, bufferSize);
    }
    int GetLocalDriveLetterIndex(const std::string& imagePath) override
    {
        return mLocalDevice->GetLocalDriveLetterIndex(imagePath);
    }

    // Serves commands until a handler ends the loop.
    void RawSlaveLoop();
    void MallocSlaveBuff(std::uint32_t size);
    // The first write that failed since the link started; empty when none.
    const std::string& writeFailure() const { return mWriteFailure; }

private:
    using Handler = bool (remoteSlaveDeviceCommand::*)();
    static const Handler kHandlers[];

    void growBuffer(std::uint32_t size);
    void keepWriteFailure(const std::string& text);
    // Reads the request's exact size; a payload of another length is no
    // request of this command and ends the link.
    void requirePayload(std::uint32_t length, std::uint16_t command);
    // Ends the link when the request is longer than limit.
    void requireAtMost(std::uint32_t limit);
    // The bytes of a sector request's sectors of its disk; a value that is
    // not their count times the disk's sector size, or above the cap, ends
    // the link.
    std::uint32_t requireSectorBytes(const PeerCommand::SectorRequest& request, std::uint16_t command);
    std::uint32_t readU32();
    std::string readName(std::uint32_t limit);

    bool SlaveSendSlaveFinish();
    bool SlaveVersion();
    bool SlaveClose();
    bool SlaveFilelength();
    bool SlaveGrabBuffer();
    bool SlaveGetCwd();
    bool SlaveNumDrives();
    bool SlaveUnSubstA();
    bool SlaveFindFirst();
    bool SlaveGetFreeSpace();
    bool SlaveFindNext();
    bool SlaveLseek();
    bool SlaveRead();
    bool SlaveDoOpen();
    bool SlaveWrite();
    bool SlaveGetGeometryAndDiskType();
    bool SlaveSwitchReadModes();
    bool SlaveGetTransferOption();
    bool SlaveMakeDirectory();
    bool SlaveEof();
    bool SlaveStartDriveEnumeration();
    bool SlaveGetNextDrive();
    bool SlaveSetCurrentDevice();
    bool SlaveGetDriveInfo();
    bool SlaveRebootSlave();
    bool SlaveGetRemoteVirtualPartitionInfo();
    bool SlaveLockDisk();
    bool SlaveUnlockDisk();
    bool SlaveLockVolume();
    bool SlaveUnlockVolume();
    bool SlaveGetLastError();
    bool SlaveSetupForBulkAccess();
    bool SlaveRemoveFilesystemsOnPartition();
    bool SlaveReleaseFilesystem();
    bool SlaveGetFileInfo64();
    bool SlaveReadDiskSectorsNoCache64();
    bool SlaveWriteDiskSectorsNoCache64();
    bool SlaveSetNativePartitionLayout();
    bool SlaveUpdateWindowsConfig();
    bool SlaveNotifyExternalFormat();
    bool SlaveGetEfiVar();
    bool SlaveSetEfiVar();
    bool SlaveContinue();
    bool SlaveUnassigned();

    // A link that ends without the master's finish leaves no half-written
    // image: the file it created and did not close is removed.
    void removeUnfinishedImage() noexcept;
    void replyFindRecord(std::uint16_t command, bool found);
    void replyDriveInfo(std::uint16_t command, bool found, const DriveInfo& info);

    bool mStreamingReads = false;
    bool mCommandWaiting = false;
    std::uint32_t mBufferSize = 0;
    std::shared_ptr<std::vector<std::uint8_t>> mBuffer;
    std::unique_ptr<deviceCommand> mLocalDevice;
    std::string mWriteFailure;
    // The first boot configuration update that failed, and its disk.
    std::string mUpdateFailure;
    int mUpdateFailureDisk = 0;
    // The file the master created and has not closed yet; empty when none.
    std::string mUnfinishedImage;
};

// The slave device whose loop the interface runs after connecting; none
// while no slave device exists.
remoteSlaveDeviceCommand* currentSlaveDevice();

// Routes a sector range of a local disk through the volumes of the volume
// layer that lie on it: 0 success, non-zero failure. A range that touches a
// volume of more than one extent is refused.
int transferDiskSectors(std::uint8_t disk, std::uint64_t first, std::uint64_t last, std::uint8_t* buffer, bool write,
                        std::uint8_t flag);

} // namespace Tovra
