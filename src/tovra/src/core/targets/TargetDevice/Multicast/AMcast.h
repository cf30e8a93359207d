// The multicast peer device: wraps an image-file device while "Tovra::mp" is
// on. The computers restoring the same image elect a master, which reads the
// file and multicasts what it reads; a client reads the same bytes from the
// multicast stream and opens no file.
#pragma once

#include "tovra/src/amcast/net/MulticastPeer.h"
#include "tovra/src/amcast/net/MulticastStatus.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include <cstdint>
#include <memory>
#include <string>

class AError;

namespace Tovra {

class AMcast : public deviceCommand, public Status {
public:
    // Takes the wrapped device over.
    explicit AMcast(deviceCommand* wrapped);
    ~AMcast() override;

    int getDeviceType() override;
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override;
    bool DoDeleteFileOnDevice(const std::string& name) override;
    bool Close() override;
    std::int64_t Lseek(std::int64_t offset, int origin) override;
    std::int32_t Read(void* buffer, std::uint32_t length) override;
    std::int32_t Write(const void* buffer, std::uint32_t length) override;
    void StartDriveEnumeration(bool writableOnly) override;
    bool GetNextDrive(DriveInfo& info) override;
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override;
    std::shared_ptr<Core::GenericError> GetLastError() override;
    void CleanUp() override;
    void SwitchReadModes(ClonePoint* point = nullptr) override;
    bool Eof() override;
    std::int64_t Filelength() override;
    bool GetFileInfo(const std::string& name) override;
    bool FindFirst(const std::string& pattern) override;
    bool FindNext() override;
    int GetDrive(const std::string& imagePath) override;
    int GetDriveAndStart(const std::string& imagePath, std::int64_t& start) override;
    std::int64_t GetFreeSpaceOnDevice() override;
    std::uint32_t GrabBuffer(std::int64_t position, void* buffer, std::uint32_t length) override;
    bool MakeDirectory(const std::string& path) override;
    void SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize) override;
    int GetLocalDriveLetterIndex(const std::string& imagePath) override;
    bool supportsLongFileNames() override;
    void setMulticastEnabled(bool enabled) override;
    void flushMulticastStream() override;
    void MulticastBufferSmallPkt() override;
    void syncMulticast() override;
    remoteComm* getRemoteComm() override;
    void setRemoteComm(remoteComm* channel) override;
    deviceCommand* getRemoteMaster() override;
    int getMulticastMode() override;

    void showStatus(const std::string& text) override;
    void setPhase(int) override {}
    int pollCancel() override;

    std::string getConnectionDescription();
    MulticastRole getMulticastRole() const { return role_; }

private:
    bool close(bool leave);
    // The six-line report to the log, then the system error raised.
    [[noreturn]] void reportError(const ::AError& error, std::uint32_t raised);

    std::unique_ptr<deviceCommand> wrapped_;
    std::unique_ptr<MulticastPeer> peer_;
    MulticastRole role_ = kRoleNone;
    std::int64_t clientPosition_ = 0;
    bool forwarding_ = true;
    std::string description_;
};

// The preference of this computer in the election (255 under a debugger).
std::uint8_t multicastPreference();

} // namespace Tovra
