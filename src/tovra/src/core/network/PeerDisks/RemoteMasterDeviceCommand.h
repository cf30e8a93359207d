// The master's side of the peer link: every device operation becomes one
// peer command, and the slave's reply its result.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/Properties/Uuid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Utilities {
class PropertySet;
}

namespace Tovra {

struct DriveGeometryRecord;

class remoteMasterDeviceCommand : public deviceCommand {
public:
    remoteMasterDeviceCommand() = default;
    ~remoteMasterDeviceCommand() override;

    int getDeviceType() override { return kDeviceRemoteMaster; }
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override;
    bool Close() override;
    // Origin 1 (from the current position) is refused: internal error 19960.
    std::int64_t Lseek(std::int64_t offset, int origin) override;
    std::int32_t Read(void* buffer, std::uint32_t length) override;
    std::int32_t Write(const void* buffer, std::uint32_t length) override;
    void StartDriveEnumeration(bool writableOnly) override;
    bool GetNextDrive(DriveInfo& info) override;
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override;
    std::shared_ptr<Core::GenericError> GetLastError() override;
    // Ends the slave's loop when connected, then closes the channel.
    void CleanUp() override;
    bool Eof() override;
    std::int64_t Filelength() override;
    bool GetFileInfo(const std::string& name) override;
    bool FindFirst(const std::string& pattern) override;
    bool FindNext() override;
    std::int64_t GetFreeSpaceOnDevice() override;
    std::int64_t GetFreeSpaceForName(const std::string& name) override;
    std::uint32_t GrabBuffer(std::int64_t position, void* buffer, std::uint32_t length) override;
    bool MakeDirectory(const std::string& path) override;
    void SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize) override;
    bool supportsLongFileNames() override { return true; }
    // Keeps the channel: the base would close the one attached before.
    void setRemoteComm(remoteComm* channel) override;
    deviceCommand* getRemoteMaster() override { return this; }

    bool CheckVersionNumber();
    std::string progressText();
    // The slave's current directory, cut to size with its NUL.
    void GetCwd(char* buffer, std::size_t size);
    std::uint32_t NumDrives();
    void UnSubstA();
    bool GetGeometryAndDiskType(std::uint8_t remoteDisk, DriveGeometryRecord& local);
    // On a session channel: the session's operation (a transfer option), or
    // -1 when this machine refuses it; else 0, nothing sent.
    int GetTransferOption();
    // Tells a slave the operation picked on this side; its handler reads
    // only the header and answers nothing. A session is not told.
    void SendTransferOption(TransferOption option);
    // The channel when the slave can make a device for the name, else none.
    remoteComm* MakeDevice(const std::string& name);
    bool GetRemoteVirtualPartitionInfo(std::uint8_t* record);
    bool LockDisk(const std::uint8_t* bytes, std::uint32_t length);
    bool UnlockDisk(const std::uint8_t* bytes, std::uint32_t length);
    // The lock record goes to the peer and its answer comes back into it;
    // false when the answer is no record of the length.
    bool LockVolume(std::uint8_t* record, std::uint32_t length);
    bool UnLockVolume(std::uint8_t* record, std::uint32_t length);
    // Sectors of sectorSize bytes (the slave's disk's); 0 success.
    std::uint32_t ReadDiskSectorsNoCache(std::uint16_t disk, std::uint64_t first, void* buffer, std::uint32_t count,
                                         std::uint32_t sectorSize, std::uint8_t flag);
    // False: sent (a failure shows at the next sync).
    bool WriteDiskSectorsNoCache(std::uint16_t disk, std::uint64_t first, const void* buffer, std::uint32_t count,
                                 std::uint32_t sectorSize, std::uint8_t flag);
    // Asks whether every write so far succeeded; a failed one ends the
    // operation with the slave's error.
    void SyncWrites();
    void SetNativePartitionLayout(std::uint8_t disk);
    void RebootSlave();
    void SendSlaveFinish();
    void SwitchReadModes(ClonePoint* point = nullptr) override;
    void removeFilesystemsOnPartition(std::uint8_t disk, std::uint64_t offset, bool formatting);
    void releaseFilesystem(std::uint8_t disk, std::uint64_t offset);
    // The slave updates the Windows boot configuration of its disk; why it
    // could not, empty when it did.
    std::string updateWindowsConfig(std::uint8_t disk, const Utilities::PropertySet& set);
    void notifyExternalFormat(std::uint8_t disk, bool flag);
    // The slave's firmware variables. A failure the slave's firmware named
    // comes back as its ErrorWin32, any other as an ErrorString.
    std::shared_ptr<Core::GenericError> getEfiVar(const std::u16string& name, const Utilities::UUID& guid, void* buffer,
                                                  std::uint32_t size, std::uint32_t& outSize);
    std::shared_ptr<Core::GenericError> setEfiVar(const std::u16string& name, const Utilities::UUID& guid,
                                                  const void* data, std::uint32_t length);

private:
    bool multicast() const;
    bool sendPath(std::uint16_t command, const std::string& path, int code, const char* format);
    bool readFindReply(std::uint16_t command);
    void failOnWriteReply(std::uint32_t value);
    bool readDriveInfoReply(std::uint16_t command, DriveInfo& info);
    // Any request while the slave streams the image stops its stream: what
    // it sent before stopping is kept for the reads to come, and the next
    // read starts the stream again where it stopped.
    bool streamRunning() const;
    // The payload length of the slave's reply of the command.
    std::uint32_t awaitReply(std::uint16_t command);
    // Stops the stream before a request the slave does not answer.
    void holdStream();
    // A seek, an open or a close: what was kept is of no use.
    void endStream();

    bool mStreamingReads = false;
    bool mStreamStarted = false;
    std::int32_t mStreamBytesLeft = 0;
    std::vector<std::uint8_t> mHeld;
    std::size_t mHeldRead = 0;
    bool mWritesUnconfirmed = false;
};

// A session server's command text, split before each " -": at most
// kMaxServerSwitches arguments of at most kServerSwitchMax characters.
inline constexpr std::size_t kMaxServerSwitches = 20;
inline constexpr std::size_t kServerSwitchMax = 255;
inline constexpr std::size_t kServerCloneTextMax = 127;
inline constexpr std::uint32_t kTransferOptionReplySize = 264;
std::vector<std::string> splitServerSwitches(const std::string& text);
// The one switch a server may give: -clone with its mode and at most a
// source and a destination, each once.
bool serverSwitchAllowed(const std::string& argument);

// The master device of the running peer session, while one exists.
std::shared_ptr<remoteMasterDeviceCommand> peerMasterDevice();
void setPeerMasterDevice(const std::shared_ptr<remoteMasterDeviceCommand>& device);

} // namespace Tovra
