// The target device through which an image's bytes flow and the factory
// that picks a device by connection type and name (through the device
// maker above the kinds of device).
#pragma once

#include "tovra/src/core/targets/DriveList/DriveInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra {

class ClonePoint;
class remoteComm;
struct ffblk;

// Device type ids.
inline constexpr int kDeviceImageFile = 0;
inline constexpr int kDeviceCdDvd = 1;
inline constexpr int kDeviceTape = 2;
inline constexpr int kDeviceRemoteMaster = 3;
inline constexpr int kDeviceRemoteSlave = 4;
inline constexpr int kDevicePipe = 5;
inline constexpr int kDeviceMulticast = 6;

// Open modes.
inline constexpr int kOpenRead = 1;
inline constexpr int kOpenUpdate = 2;
inline constexpr int kOpenCreate = 3;

// True for every drive type but 1, 4, 6 and 8.
bool isRemovableDriveType(std::uint8_t type);

class deviceCommand;

// Makes the peer link's device of a connection type from 10 to 16 (the
// slave's or the master's); set by the peer link when it is built in.
using PeerDeviceMaker = deviceCommand* (*)(int connectionType);
void setPeerDeviceMaker(PeerDeviceMaker maker);
PeerDeviceMaker peerDeviceMaker();

// Makes the device of a connection type and name over every kind of
// device, the kinds defined above this folder among them; the device maker
// (Maker/) sets itself when the program is linked. makeDevice asks it.
using DeviceMaker = deviceCommand* (*)(int connectionType, const std::string& name, ClonePoint* source,
                                       ClonePoint* destination);
void setDeviceMaker(DeviceMaker maker);

class deviceCommand {
public:
    deviceCommand() = default;
    deviceCommand(const deviceCommand&) = delete;
    deviceCommand& operator=(const deviceCommand&) = delete;
    // Shuts down and deletes an attached channel.
    virtual ~deviceCommand();

    virtual int getDeviceType() = 0;
    virtual bool DoOpen(const std::string& name, int mode, bool createDirectories) = 0;
    virtual bool DoDeleteFileOnDevice(const std::string& name);
    virtual bool Close() = 0;
    // origin 0 start, 1 current, 2 end.
    virtual std::int64_t Lseek(std::int64_t offset, int origin) = 0;
    virtual std::int32_t Read(void* buffer, std::uint32_t length) = 0;
    virtual std::int32_t Write(const void* buffer, std::uint32_t length) = 0;
    virtual void StartDriveEnumeration(bool writableOnly) = 0;
    virtual bool GetNextDrive(DriveInfo& info) = 0;
    virtual bool GetDriveInfo(const std::string& name, DriveInfo& info) = 0;
    virtual std::shared_ptr<Core::GenericError> GetLastError() = 0;
    virtual void transferComplete();
    virtual void CleanUp();
    // The image point whose device switches, when there is one.
    virtual void SwitchReadModes(ClonePoint* point = nullptr);
    virtual bool Eof();
    virtual std::int64_t Filelength();
    virtual bool GetFileInfo(const std::string& name);
    virtual bool FindFirst(const std::string& pattern);
    virtual bool FindNext();
    virtual int GetDrive(const std::string& imagePath);
    virtual int GetDriveAndStart(const std::string& imagePath, std::int64_t& start);
    virtual std::int64_t GetFreeSpaceOnDevice();
    // Free space of the volume that would hold the name (the open file's
    // volume unless the device can tell another); negative when unknown.
    virtual std::int64_t GetFreeSpaceForName(const std::string& name);
    virtual std::uint32_t GrabBuffer(std::int64_t position, void* buffer, std::uint32_t length);
    virtual bool MakeDirectory(const std::string& path);
    virtual bool MakeDirectoryPath(const std::vector<std::string>& components);
    virtual void SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize);
    // The image files opened for reading from now on are read as a check
    // reads them: start to end in large blocks ahead of the reader, past
    // the system's cache where direct and the file system allows it. Off
    // again with on false. Nothing on a device without files.
    virtual void SetupForCheckReads(bool on, bool direct);
    virtual int GetLocalDriveLetterIndex(const std::string& imagePath);
    virtual bool supportsLongFileNames();
    virtual void setMulticastEnabled(bool enabled);
    virtual void flushMulticastStream();
    virtual void MulticastBufferSmallPkt();
    virtual void syncMulticast();
    virtual bool forcesSpanning();
    virtual remoteComm* getRemoteComm();
    // CleanUp, then attaches the channel (owned).
    virtual void setRemoteComm(remoteComm* channel);
    virtual deviceCommand* getRemoteMaster();
    virtual int getMulticastMode();

    // A new device for the connection type and name (the caller owns it);
    // none for a device this machine does not have, and none without a
    // device maker. A name beginning with
    // "@" that no device knows is ERROR_UNRECOGNIZED_DEVICE_SPECIFICATION.
    static deviceCommand* makeDevice(int connectionType, const std::string& name, ClonePoint* source,
                                     ClonePoint* destination);
    // Records the mode as the span open mode; a create while the span search
    // runs opens for update.
    static bool Open(deviceCommand* device, const std::string& name, int mode, bool createDirectories);
    static bool DeleteFileOnDevice(deviceCommand* device, const std::string& name);
    // Whether the name opens for reading (as Open with kOpenRead, recorded
    // as the span open mode too), left closed; length, when given, gets the
    // length it opens with. A name that does not exist is not an error.
    static bool Exists(deviceCommand* device, const std::string& name, std::int64_t* length = nullptr);

protected:
    // Open for reading, the length, Close; a device that can ask whether a
    // name exists without raising does so.
    virtual bool DoExists(const std::string& name, std::int64_t* length);

    remoteComm* channel_ = nullptr;
};

// The device's last error as one line of text; empty when none.
std::string lastErrorText(deviceCommand& device);

// The open mode of the last Open, and the image layer's span-search flag.
int getSpanOpenMode();
bool& spanSearchInProgress();

} // namespace Tovra
