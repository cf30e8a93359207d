// A clone point's handle on the peer session's master device: every
// operation goes to that device, which lives while any handle does.
#pragma once

#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"

#include <memory>

namespace Tovra {

class PeerDeviceView : public deviceCommand {
public:
    explicit PeerDeviceView(std::shared_ptr<remoteMasterDeviceCommand> master) : master_(std::move(master)) {}
    ~PeerDeviceView() override = default;
    const remoteMasterDeviceCommand* viewed() const noexcept { return master_.get(); }

    int getDeviceType() override { return master_->getDeviceType(); }
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override
    {
        return master_->DoOpen(name, mode, createDirectories);
    }
    bool Close() override { return master_->Close(); }
    std::int64_t Lseek(std::int64_t offset, int origin) override { return master_->Lseek(offset, origin); }
    std::int32_t Read(void* buffer, std::uint32_t length) override { return master_->Read(buffer, length); }
    std::int32_t Write(const void* buffer, std::uint32_t length) override { return master_->Write(buffer, length); }
    void StartDriveEnumeration(bool writableOnly) override { master_->StartDriveEnumeration(writableOnly); }
    bool GetNextDrive(DriveInfo& info) override { return master_->GetNextDrive(info); }
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override { return master_->GetDriveInfo(name, info); }
    std::shared_ptr<Core::GenericError> GetLastError() override { return master_->GetLastError(); }
    // The session's device is cleaned up when its last handle goes.
    void CleanUp() override {}
    void SwitchReadModes(ClonePoint* point = nullptr) override { master_->SwitchReadModes(point); }
    bool Eof() override { return master_->Eof(); }
    std::int64_t Filelength() override { return master_->Filelength(); }
    bool GetFileInfo(const std::string& name) override { return master_->GetFileInfo(name); }
    bool FindFirst(const std::string& pattern) override { return master_->FindFirst(pattern); }
    bool FindNext() override { return master_->FindNext(); }
    std::int64_t GetFreeSpaceOnDevice() override { return master_->GetFreeSpaceOnDevice(); }
    std::int64_t GetFreeSpaceForName(const std::string& name) override { return master_->GetFreeSpaceForName(name); }
    std::uint32_t GrabBuffer(std::int64_t position, void* buffer, std::uint32_t length) override
    {
        return master_->GrabBuffer(position, buffer, length);
    }
    bool MakeDirectory(const std::string& path) override { return master_->MakeDirectory(path); }
    void SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize) override
    {
        master_->SetupForBulkAccess(useGivenSize, bufferSize);
    }
    bool supportsLongFileNames() override { return master_->supportsLongFileNames(); }
    remoteComm* getRemoteComm() override { return master_->getRemoteComm(); }
    void setRemoteComm(remoteComm*) override {}
    deviceCommand* getRemoteMaster() override { return master_.get(); }

    const std::shared_ptr<remoteMasterDeviceCommand>& master() const { return master_; }

private:
    std::shared_ptr<remoteMasterDeviceCommand> master_;
};

} // namespace Tovra
