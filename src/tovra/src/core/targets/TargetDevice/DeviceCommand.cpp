/*
 * Gives the target device its default behaviour, which a concrete device overrides where it can do
 * better, and holds the process-wide makers and the span open mode. The static Open, Exists and
 * DeleteFileOnDevice are the way in: each hands over to the device's own virtual Do method, the
 * first two after recording the mode. makeDevice goes through a function pointer, so nothing here
 * depends on the concrete devices. An attached channel belongs to the device and is released by
 * CleanUp, setRemoteComm or the destructor.
 */
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"

#include <sstream>

namespace Tovra {

namespace {

int gSpanOpenMode = 0;
// constinit gives the null before any dynamic initialisation runs, so a maker that registers
// itself from a static initialiser elsewhere is not overwritten afterwards.
constinit PeerDeviceMaker gPeerDeviceMaker = nullptr;
constinit DeviceMaker gDeviceMaker = nullptr;

} // namespace

void setPeerDeviceMaker(PeerDeviceMaker maker)
{
    gPeerDeviceMaker = maker;
}

PeerDeviceMaker peerDeviceMaker()
{
    return gPeerDeviceMaker;
}

void setDeviceMaker(DeviceMaker maker)
{
    gDeviceMaker = maker;
}

deviceCommand* deviceCommand::makeDevice(int connectionType, const std::string& name, ClonePoint* source,
                                         ClonePoint* destination)
{
    Core::TraceScope scope("deviceCommand", "makeDevice");
    return gDeviceMaker != nullptr ? gDeviceMaker(connectionType, name, source, destination) : nullptr;
}

bool isRemovableDriveType(std::uint8_t type)
{
    return type != 1 && type != 4 && type != 6 && type != 8;
}

deviceCommand::~deviceCommand()
{
    if (channel_ != nullptr) {
        // An exception that left a destructor would end the program, so a failed shutdown is
        // swallowed and the channel is deleted all the same.
        try {
            channel_->cleanupRemoteComm();
        } catch (...) {
        }
        delete channel_;
        channel_ = nullptr;
    }
}

bool deviceCommand::DoDeleteFileOnDevice(const std::string&)
{
    return true;
}

void deviceCommand::transferComplete()
{
    if (channel_ != nullptr)
        channel_->transferComplete();
}

void deviceCommand::CleanUp()
{
    if (channel_ == nullptr)
        return;
    remoteComm* channel = channel_;
    // Cleared before the shutdown can raise, so that neither the destructor nor a second CleanUp
    // meets a channel already deleted.
    channel_ = nullptr;
    try {
        channel->cleanupRemoteComm();
    } catch (...) {
        delete channel;
        throw;
    }
    delete channel;
}

void deviceCommand::SwitchReadModes(ClonePoint*) {}

bool deviceCommand::Eof()
{
    return true;
}

std::int64_t deviceCommand::Filelength()
{
    return 2600;
}

bool deviceCommand::GetFileInfo(const std::string&)
{
    return false;
}

bool deviceCommand::FindFirst(const std::string&)
{
    return false;
}

bool deviceCommand::FindNext()
{
    return false;
}

int deviceCommand::GetDrive(const std::string&)
{
    return -1;
}

int deviceCommand::GetDriveAndStart(const std::string&, std::int64_t&)
{
    return -1;
}

std::int64_t deviceCommand::GetFreeSpaceOnDevice()
{
    // The largest 64-bit value, so a check that an image fits passes on a device that cannot tell
    // its free space.
    return 0x7FFFFFFFFFFFFFFF;
}

std::uint32_t deviceCommand::GrabBuffer(std::int64_t, void*, std::uint32_t)
{
    return 0;
}

bool deviceCommand::MakeDirectory(const std::string&)
{
    return false;
}

bool deviceCommand::MakeDirectoryPath(const std::vector<std::string>&)
{
    return false;
}

void deviceCommand::SetupForBulkAccess(bool, std::uint64_t) {}

void deviceCommand::SetupForCheckReads(bool, bool) {}

int deviceCommand::GetLocalDriveLetterIndex(const std::string&)
{
    return -1;
}

bool deviceCommand::supportsLongFileNames()
{
    return false;
}

void deviceCommand::setMulticastEnabled(bool) {}
void deviceCommand::flushMulticastStream() {}
void deviceCommand::MulticastBufferSmallPkt() {}
void deviceCommand::syncMulticast() {}

bool deviceCommand::forcesSpanning()
{
    return false;
}

remoteComm* deviceCommand::getRemoteComm()
{
    return channel_;
}

void deviceCommand::setRemoteComm(remoteComm* channel)
{
    // Deletes the old channel first, so the channel given must not be the one already attached. If
    // the shutdown raises, the new channel is not attached and stays with the caller.
    CleanUp();
    channel_ = channel;
}

deviceCommand* deviceCommand::getRemoteMaster()
{
    return nullptr;
}

int deviceCommand::getMulticastMode()
{
    return -1;
}

bool deviceCommand::Open(deviceCommand* device, const std::string& name, int mode, bool createDirectories)
{
    Core::TraceScope scope("deviceCommand", "Open");
    // Recorded before the mode is replaced: during a span search a create reaches the device as
    // kOpenUpdate (2), while getSpanOpenMode still gives kOpenCreate (3).
    gSpanOpenMode = mode;
    if (mode == kOpenCreate && spanSearchInProgress())
        mode = kOpenUpdate;
    return device->DoOpen(name, mode, createDirectories);
}

bool deviceCommand::Exists(deviceCommand* device, const std::string& name, std::int64_t* length)
{
    Core::TraceScope scope("deviceCommand", "Exists");
    gSpanOpenMode = kOpenRead;
    return device->DoExists(name, length);
}

bool deviceCommand::DoExists(const std::string& name, std::int64_t* length)
{
    if (!DoOpen(name, kOpenRead, false))
        return false;
    // The length has to be asked before Close, while the file is still open.
    if (length != nullptr)
        *length = Filelength();
    Close();
    return true;
}

bool deviceCommand::DeleteFileOnDevice(deviceCommand* device, const std::string& name)
{
    return device->DoDeleteFileOnDevice(name);
}

std::int64_t deviceCommand::GetFreeSpaceForName(const std::string&)
{
    return GetFreeSpaceOnDevice();
}

std::string lastErrorText(deviceCommand& device)
{
    std::shared_ptr<Core::GenericError> error = device.GetLastError();
    if (!error)
        return {};
    std::ostringstream out;
    error->write(out);
    std::string text = out.str();
    // Only trailing newlines go; a text of several lines keeps its inner breaks.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

int getSpanOpenMode()
{
    return gSpanOpenMode;
}

bool& spanSearchInProgress()
{
    // Handed out by reference, so the image layer sets the flag through the same call with which
    // Open reads it.
    static bool searching = false;
    return searching;
}

} // namespace Tovra
