#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/network/PeerDisks/PeerDeviceView.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneMessages.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/SessionState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/DriveGeometryRecord.h"
#include "tovra/src/core/targets/DriveList/DriveInfoKeys.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"
#include "tovra/src/core/targets/PeerLink/PeerCommands.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/targets/TargetDevice/FindBlock.h"
#include "tovra/src/rml/TransportLog.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Properties/PropertyId.h"
#include "Utilities/Properties/PropertySet.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

namespace Tovra {

namespace {

using namespace PeerCommand;
using Utilities::Property;
using Utilities::PropertySet;
using Utilities::PropertyTag;

constexpr std::uint32_t kSName = Utilities::computePropertyId("SName");
constexpr std::uint32_t kSGuid = Utilities::computePropertyId("SGuid");
constexpr std::uint32_t kSData = Utilities::computePropertyId("SData");
constexpr std::uint32_t kSError = Utilities::computePropertyId("SError");
constexpr std::uint32_t kSCode = Utilities::computePropertyId("SCode");
constexpr std::uint32_t kSOffset = Utilities::computePropertyId("SOffset");
constexpr std::uint32_t kSFormatting = Utilities::computePropertyId("SFormatting");

const Utilities::StringTableEntry kMasterMessages[] = {
    {"MSG_PLEASE_WAIT_CREATING_IMAGE_FILE", MSG_PLEASE_WAIT_CREATING_IMAGE_FILE, "Please Wait, Creating Image File..."},
    {"ERROR_SWITCH_USAGE_MC_NO_CLIENT_CLONE_SWITCH", ERROR_SWITCH_USAGE_MC_NO_CLIENT_CLONE_SWITCH,
     "Incomplete clone switch on the server side. Select Disk/\nPartition No. on the server if the client is "
     "started using -ja switch."},
};
const Utilities::StringTable kMasterMessageTable(kMasterMessages, std::size(kMasterMessages));

std::weak_ptr<remoteMasterDeviceCommand>& sessionDevice()
{
    static std::weak_ptr<remoteMasterDeviceCommand> device;
    return device;
}

CloneEngineCalls* engine()
{
    return getCloneEngine(Corvane::CorvaneMgr::getStaticHandle());
}

// The current source point when it uses the device (itself or a view of
// it), else the current destination when it does.
const ClonePoint* pointUsing(const remoteMasterDeviceCommand* device)
{
    CloneEngineCalls* cloner = engine();
    if (cloner == nullptr)
        return nullptr;
    for (const ClonePoint* point : {cloner->getCurrentSource(), cloner->getCurrentDestination()}) {
        const deviceCommand* used = point != nullptr ? point->getDevice() : nullptr;
        const auto* view = dynamic_cast<const PeerDeviceView*>(used);
        if (used != nullptr && (used == device || (view != nullptr && view->viewed() == device)))
            return point;
    }
    return nullptr;
}

std::string textOf(const PropertySet& set, std::uint32_t id)
{
    if (!set.contains(id) || set[id].getTag() != PropertyTag::kString || set[id].getCount() == 0)
        return {};
    return set[id].getString();
}

// The slave's failure: the firmware's own code when it sent one, so that a
// machine without firmware variables reads as one here too.
std::shared_ptr<Core::GenericError> replyError(const PropertySet& reply)
{
    if (reply.contains(kSCode) && reply[kSCode].getTag() == PropertyTag::kUInt32 && reply[kSCode].getCount() > 0)
        return std::make_shared<Core::ErrorWin32>(reply[kSCode].getUInt32());
    return std::make_shared<Core::ErrorString>(textOf(reply, kSError));
}

} // namespace

std::shared_ptr<remoteMasterDeviceCommand> peerMasterDevice()
{
    return sessionDevice().lock();
}

namespace {

bool sendVolumeLock(VolumeLockInfo& record, bool lock)
{
    const std::shared_ptr<remoteMasterDeviceCommand> master = peerMasterDevice();
    if (!master)
        return false;
    return lock ? master->LockVolume(record.bytes.data(), VolumeLockInfo::kSize)
                : master->UnLockVolume(record.bytes.data(), VolumeLockInfo::kSize);
}

} // namespace

void setPeerMasterDevice(const std::shared_ptr<remoteMasterDeviceCommand>& device)
{
    sessionDevice() = device;
    setPeerVolumeLockSender(device ? sendVolumeLock : nullptr);
}

remoteMasterDeviceCommand::~remoteMasterDeviceCommand()
{
    try {
        CleanUp();
    } catch (...) {
    }
}

bool remoteMasterDeviceCommand::multicast() const
{
    return channel_ != nullptr && channel_->connectionKind() == kPeerLinkMulticast;
}

void remoteMasterDeviceCommand::setRemoteComm(remoteComm* channel)
{
    channel_ = channel;
}

// A write the slave could not do ends the operation here, with its reason.
void remoteMasterDeviceCommand::failOnWriteReply(std::uint32_t value)
{
    if (value == 0)
        return;
    std::string reason;
    if (std::shared_ptr<Core::GenericError> error = GetLastError()) {
        std::ostringstream out;
        error->write(out);
        reason = out.str();
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
    }
    raiseSystemError(static_cast<int>(ERROR_PEER_WRITE_FAILED), reason.c_str());
}

bool remoteMasterDeviceCommand::CheckVersionNumber()
{
    return channel_ != nullptr && channel_->checkVersionInfo();
}

std::string remoteMasterDeviceCommand::progressText()
{
    return channel_ != nullptr ? channel_->progressText() : std::string();
}

bool remoteMasterDeviceCommand::DoOpen(const std::string& name, int mode, bool)
{
    if (channel_ == nullptr || name.size() + 1 > kOpenName)
        return false;
    CloneEngineCalls* cloner = engine();
    if (mode == 3 && cloner != nullptr)
        cloner->displayMessage(MSG_PLEASE_WAIT_CREATING_IMAGE_FILE);
    char request[kOpenName] = {};
    std::memcpy(request, name.c_str(), name.size() + 1);
    channel_->sendCommand(kDoOpen, static_cast<std::uint32_t>(mode), request, kOpenName);
    awaitReply(kDoOpen);
    if (mode == 3 && cloner != nullptr)
        cloner->clearMessage();
    endStream();
    return channel_->receivedHeader().value != 0;
}

bool remoteMasterDeviceCommand::Close()
{
    if (channel_ == nullptr)
        return false;
    // Writes are not answered: before the file closes, the slave says
    // whether all of them were done.
    if (mWritesUnconfirmed)
        Lseek(0, 2);
    channel_->sendCommand(kClose, 0);
    endStream();
    return true;
}

std::int64_t remoteMasterDeviceCommand::Lseek(std::int64_t offset, int origin)
{
    if (channel_ == nullptr)
        return -1;
    if (origin == 1)
        raiseInternalError(19960, "Seeking relative to current position not supported\n");
    std::uint8_t request[12];
    Core::storeBigEndian32(request, origin == 0 ? 1u : static_cast<std::uint32_t>(origin));
    Core::storeBigEndian64(request + 4, static_cast<std::uint64_t>(offset));
    channel_->sendCommand(kLseek, 0, request, 12);
    awaitReply(kLseek);
    std::uint8_t position[8] = {};
    channel_->recvData(position, std::min<std::int64_t>(channel_->payloadLeft(), 8));
    endStream();
    mWritesUnconfirmed = false;
    failOnWriteReply(channel_->receivedHeader().value);
    return static_cast<std::int64_t>(Core::loadBigEndian64(position));
}

std::int32_t remoteMasterDeviceCommand::Read(void* buffer, std::uint32_t length)
{
    if (channel_ == nullptr)
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t total = 0;
    if (!mStreamingReads) {
        std::uint8_t count[4];
        Core::storeBigEndian32(count, length);
        channel_->sendCommand(kRead, 0, count, 4);
        while (length > 0) {
            const std::uint32_t got = channel_->recvCommand(static_cast<int>(kRead));
            if (got == 0)
                break;
            // A reply longer than what is left is no answer to this read.
            if (got > length)
                raiseSystemError(static_cast<int>(ERROR_PEER_CONNECTION_TERMINATED));
            channel_->recvData(bytes + total, got);
            total += got;
            length -= got;
        }
        return static_cast<std::int32_t>(total);
    }
    if (mHeldRead < mHeld.size()) {
        const std::size_t piece = std::min<std::size_t>(mHeld.size() - mHeldRead, length);
        std::memcpy(bytes, mHeld.data() + mHeldRead, piece);
        mHeldRead += piece;
        total += static_cast<std::uint32_t>(piece);
        length -= static_cast<std::uint32_t>(piece);
        if (mHeldRead == mHeld.size())
            endStream();
    }
    if (length > 0 && !mStreamStarted) {
        std::uint8_t count[4];
        Core::storeBigEndian32(count, kStartStream);
        channel_->sendCommand(kRead, 0, count, 4);
        mStreamStarted = true;
        mStreamBytesLeft = 0;
    }
    while (length > 0) {
        if (mStreamBytesLeft <= 0) {
            mStreamBytesLeft = static_cast<std::int32_t>(channel_->recvCommand(static_cast<int>(kRead)));
            if (mStreamBytesLeft <= 0)
                break;
        }
        const std::uint32_t piece = std::min(static_cast<std::uint32_t>(mStreamBytesLeft), length);
        channel_->recvData(bytes + total, piece);
        mStreamBytesLeft -= static_cast<std::int32_t>(piece);
        total += piece;
        length -= piece;
    }
    return static_cast<std::int32_t>(total);
}

std::int32_t remoteMasterDeviceCommand::Write(const void* buffer, std::uint32_t length)
{
    if (channel_ == nullptr)
        return 0;
    // The operation's point on this device gives the percentage done that
    // travels with the data; with none, nothing is written.
    const ClonePoint* point = pointUsing(this);
    if (point == nullptr)
        return 0;
    const std::uint64_t total = point->getProgressTotal();
    const std::uint64_t done = point->getProgressDone();
    std::uint8_t percentage[4];
    Core::storeBigEndian32(percentage, total > 0 && done > 0 ? static_cast<std::uint32_t>(done * 100 / total) : 0);
    holdStream();
    channel_->sendCommand(kWrite, 0, percentage, 4, buffer, length);
    mWritesUnconfirmed = true;
    return static_cast<std::int32_t>(length);
}

void remoteMasterDeviceCommand::StartDriveEnumeration(bool writableOnly)
{
    if (channel_ != nullptr)
        channel_->sendCommand(kStartDriveEnumeration, writableOnly ? 1 : 0);
}

bool remoteMasterDeviceCommand::readDriveInfoReply(std::uint16_t command, DriveInfo& info)
{
    awaitReply(command);
    const bool found = channel_->receivedHeader().value != 0;
    PropertySet set;
    channel_->recvPropertySet(set);
    loadDriveInfoKeys(info, set);
    return found;
}

bool remoteMasterDeviceCommand::GetNextDrive(DriveInfo& info)
{
    if (channel_ == nullptr)
        return false;
    channel_->sendCommand(kGetNextDrive, 0);
    return readDriveInfoReply(kGetNextDrive, info);
}

bool remoteMasterDeviceCommand::GetDriveInfo(const std::string& name, DriveInfo& info)
{
    if (channel_ == nullptr || multicast() || name.size() + 1 > kMaxPath)
        return false;
    channel_->sendCommand(kGetDriveInfo, 0, name.c_str(), static_cast<std::uint32_t>(name.size() + 1));
    return readDriveInfoReply(kGetDriveInfo, info);
}

std::shared_ptr<Core::GenericError> remoteMasterDeviceCommand::GetLastError()
{
    if (channel_ == nullptr || multicast())
        return nullptr;
    channel_->sendCommand(kGetLastError, 0);
    const std::uint32_t length = awaitReply(kGetLastError);
    const std::uint32_t n = channel_->receivedHeader().value;
    if (n == 0)
        return nullptr;
    // Bounded by the reply's own length, whatever the value says, and by
    // the text's buffer; the rest is dropped.
    constexpr std::uint32_t kErrorTextBuffer = 1024;
    std::vector<char> text(std::min({n, length, kErrorTextBuffer}) + 1, '\0');
    channel_->recvData(text.data(), static_cast<std::int64_t>(text.size() - 1));
    return std::make_shared<Core::ErrorString>(std::string(text.data()));
}

void remoteMasterDeviceCommand::CleanUp()
{
    if (channel_ == nullptr)
        return;
    remoteComm* channel = channel_;
    try {
        if (!multicast() && channel->isConnected())
            SendSlaveFinish();
    } catch (...) {
        channel_ = nullptr;
        try {
            channel->cleanupRemoteComm();
        } catch (...) {
        }
        delete channel;
        throw;
    }
    channel_ = nullptr;
    channel->cleanupRemoteComm();
    delete channel;
}

void remoteMasterDeviceCommand::SwitchReadModes(ClonePoint* point)
{
    if (channel_ == nullptr)
        return;
    if (channel_->pollWhileWaiting()) {
        channel_->sendCommand(kSwitchReadModes, 0);
        mStreamingReads = !mStreamingReads;
        endStream();
    }
    // A session's image read over TCP closes with that connection: after
    // the switch it is opened again and read on where it was.
    const bool reopen =
        multicast() && point != nullptr &&
        (isImageRestoreOption(point->getTransferOption()) || isImageCheckOption(point->getTransferOption()));
    const std::uint64_t offset = reopen ? point->getPos() : 0;
    channel_->switchReadModes(point);
    if (reopen) {
        deviceCommand::Open(this, point->getName(), kOpenRead, false);
        Lseek(static_cast<std::int64_t>(offset), 0);
    }
}

bool remoteMasterDeviceCommand::Eof()
{
    if (channel_ == nullptr)
        return false;
    channel_->sendCommand(kEof, 0);
    awaitReply(kEof);
    return channel_->receivedHeader().value != 0;
}

std::int64_t remoteMasterDeviceCommand::Filelength()
{
    if (channel_ == nullptr)
        return 0;
    channel_->sendCommand(kFilelength, 0);
    awaitReply(kFilelength);
    std::uint8_t length[8] = {};
    channel_->recvData(length, std::min<std::int64_t>(channel_->payloadLeft(), 8));
    failOnWriteReply(channel_->receivedHeader().value);
    return static_cast<std::int64_t>(Core::loadBigEndian64(length));
}

bool remoteMasterDeviceCommand::sendPath(std::uint16_t command, const std::string& path, int code, const char* format)
{
    if (channel_ == nullptr)
        return false;
    const std::size_t length = path.size() + 1;
    if (length > kMaxPath) {
        raiseInternalError(code, RuntimeFormat{format}, static_cast<unsigned>(length));
    }
    channel_->sendCommand(command, 0, path.c_str(), static_cast<std::uint32_t>(length));
    return true;
}

bool remoteMasterDeviceCommand::readFindReply(std::uint16_t command)
{
    awaitReply(command);
    const bool found = channel_->receivedHeader().value != 0;
    if (found && channel_->payloadLeft() == sizeof(ffblk)) {
        findBlock() = ffblk{};
        channel_->recvData(&findBlock(), sizeof(ffblk));
        findBlock().name[sizeof findBlock().name - 1] = '\0';
    }
    return found;
}

bool remoteMasterDeviceCommand::GetFileInfo(const std::string& name)
{
    if (!sendPath(kGetFileInfo, name, 12001, "fullpath length greater then maxpathlength: length = %u"))
        return false;
    return readFindReply(kGetFileInfo);
}

bool remoteMasterDeviceCommand::FindFirst(const std::string& pattern)
{
    if (!sendPath(kFindFirst, pattern, 12000, "fullpath length greater then maxpathlength: length = %u"))
        return false;
    return readFindReply(kFindFirst);
}

bool remoteMasterDeviceCommand::FindNext()
{
    if (channel_ == nullptr)
        return false;
    channel_->sendCommand(kFindNext, 0);
    return readFindReply(kFindNext);
}

std::int64_t remoteMasterDeviceCommand::GetFreeSpaceForName(const std::string& name)
{
    if (!sendPath(kGetFreeSpace, name, 12000, "fullpath length greater then maxpathlength: length = %u"))
        return 0;
    awaitReply(kGetFreeSpace);
    std::uint8_t free[8] = {};
    channel_->recvData(free, std::min<std::int64_t>(channel_->payloadLeft(), 8));
    return static_cast<std::int64_t>(Core::loadBigEndian64(free));
}

std::int64_t remoteMasterDeviceCommand::GetFreeSpaceOnDevice()
{
    return GetFreeSpaceForName("");
}

std::uint32_t remoteMasterDeviceCommand::GrabBuffer(std::int64_t position, void* buffer, std::uint32_t length)
{
    if (channel_ == nullptr)
        return 0;
    std::uint8_t request[12];
    Core::storeBigEndian64(request, static_cast<std::uint64_t>(position));
    Core::storeBigEndian32(request + 8, length);
    channel_->sendCommand(kGrabBuffer, 0, request, 12);
    const std::uint32_t got = awaitReply(kGrabBuffer);
    if (length != 0 && buffer != nullptr)
        channel_->recvData(buffer, std::min(got, length));
    return channel_->receivedHeader().value;
}

bool remoteMasterDeviceCommand::MakeDirectory(const std::string& path)
{
    if (!sendPath(kMakeDirectory, path, 12002, "name length greater then maxpathlength: length = %u"))
        return false;
    awaitReply(kMakeDirectory);
    return channel_->receivedHeader().value != 0;
}

void remoteMasterDeviceCommand::SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize)
{
    if (channel_ == nullptr || multicast())
        return;
    holdStream();
    channel_->sendCommand(kSetupForBulkAccess,
                          useGivenSize ? static_cast<std::uint32_t>(std::min<std::uint64_t>(bufferSize, kBulkOff - 1))
                                       : kBulkOff);
}

void remoteMasterDeviceCommand::GetCwd(char* buffer, std::size_t size)
{
    if (channel_ == nullptr || buffer == nullptr || size == 0)
        return;
    const std::uint32_t asked = static_cast<std::uint32_t>(std::min<std::size_t>(size, kMaxPath));
    channel_->sendCommand(kGetCwd, asked);
    const std::uint32_t length = awaitReply(kGetCwd);
    const std::uint32_t n = std::min<std::uint32_t>(length, asked - 1);
    channel_->recvData(buffer, n);
    buffer[n] = '\0';
}

std::uint32_t remoteMasterDeviceCommand::NumDrives()
{
    if (channel_ == nullptr)
        return 0;
    channel_->sendCommand(kNumDrives, 0);
    awaitReply(kNumDrives);
    return channel_->receivedHeader().value;
}

void remoteMasterDeviceCommand::UnSubstA()
{
    if (channel_ != nullptr)
        channel_->sendCommand(kUnSubstA, 0);
}

bool remoteMasterDeviceCommand::GetGeometryAndDiskType(std::uint8_t remoteDisk, DriveGeometryRecord& local)
{
    if (channel_ == nullptr)
        return false;
    channel_->sendCommand(kGetGeometryAndDiskType, remoteDisk);
    const std::uint32_t length = awaitReply(kGetGeometryAndDiskType);
    const bool known = channel_->receivedHeader().value != 0;
    if (known && length == DriveGeometryRecord::kSize)
        channel_->recvData(local.bytes.data(), DriveGeometryRecord::kSize);
    local.bytes[DriveGeometryRecord::kValid] = known && length == DriveGeometryRecord::kSize ? 1 : 0;
    return local.bytes[DriveGeometryRecord::kValid] != 0;
}

// The session server states the operation; a slave never does.
std::vector<std::string> splitServerSwitches(const std::string& text)
{
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (arguments.size() < kMaxServerSwitches) {
        const std::size_t end = text.find(" -", start);
        const std::string argument = text.substr(start, end == std::string::npos ? end : end - start);
        arguments.push_back(argument.substr(0, kServerSwitchMax));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return arguments;
}

bool serverSwitchAllowed(const std::string& argument)
{
    constexpr std::string_view kClone = "-clone,";
    if (argument.size() <= kClone.size() ||
        !std::equal(kClone.begin(), kClone.end(), argument.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return false;
    bool seen[3] = {};
    static constexpr std::string_view kKeys[3] = {"mode=", "src=", "dst="};
    std::size_t at = kClone.size();
    while (at <= argument.size()) {
        const std::size_t end = std::min(argument.find(',', at), argument.size());
        const std::string field = argument.substr(at, end - at);
        std::size_t key = 0;
        while (key < 3 && (field.size() <= kKeys[key].size() ||
                           !std::equal(kKeys[key].begin(), kKeys[key].end(), field.begin(), [](char a, char b) {
                               return a == std::tolower(static_cast<unsigned char>(b));
                           })))
            ++key;
        if (key == 3 || seen[key] || field.find_first_of(" \"\t") != std::string::npos)
            return false;
        seen[key] = true;
        at = end + 1;
    }
    return seen[0];
}

int remoteMasterDeviceCommand::GetTransferOption()
{
    if (channel_ == nullptr || !multicast())
        return 0;
    channel_->sendCommand(kGetTransferOption, 0);
    awaitReply(kGetTransferOption);
    const std::uint32_t value = channel_->receivedHeader().value;
    std::uint8_t reply[kTransferOptionReplySize] = {};
    channel_->recvData(reply, kTransferOptionReplySize);
    const std::string text(reinterpret_cast<const char*>(reply), strnlen(reinterpret_cast<const char*>(reply), 256));
    const std::uint32_t partition = Core::loadBigEndian32(reply + 256);
    channel_->setThrottleRate(Core::loadBigEndian32(reply + 260));

    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    const bool dumpAllowed = store ? store.get(Utilities::Keys::kFlagDump) : true;
    const bool loadAllowed = store ? store.get(Utilities::Keys::kFlagLoad) : true;
    TransferOption option = OPTION_NONE;
    switch (value) {
    case 1:
        option = OPTION_FILE_TO_DISK;
        break;
    case 2:
        if (static_cast<std::int32_t>(partition) <= 0)
            raiseInternalError(19970, "TovraCast Read Error\nUnexpected partition");
        option = OPTION_FILE_TO_PART;
        cloneArguments().sourcePartition = static_cast<std::int32_t>(partition);
        break;
    case 3:
        option = OPTION_DISK_TO_FILE;
        break;
    case 4:
        option = OPTION_PART_TO_FILE;
        break;
    default:
        raiseInternalError(19971, "TovraCast Read Error\nUnexpected transfer option");
    }
    const bool dump = option == OPTION_DISK_TO_FILE || option == OPTION_PART_TO_FILE;
    if (dump ? !dumpAllowed : !loadAllowed) {
        showErrorText(dump ? CloneMessages::kDiskToFileDisabled : CloneMessages::kFileToDiskDisabled);
        return -1;
    }

    cloneArguments().serverSwitches.clear();
    const std::vector<std::string> arguments = splitServerSwitches(text);
    cloneArguments().serverCloneText = arguments.front().substr(0, kServerCloneTextMax);
    const bool joinAll = !sessionSwitchState().cloneSessionFlag;
    const std::string& cloneText = cloneArguments().serverCloneText;
    if (joinAll && ((loadAllowed && cloneText.find(",dst=") == std::string::npos) ||
                    (dumpAllowed && cloneText.find(",src=") == std::string::npos)))
        raiseUsageError(static_cast<int>(ERROR_SWITCH_USAGE_MC_NO_CLIENT_CLONE_SWITCH));
    // The server's switches are taken from a fixed list only: one -clone
    // with its mode, source and destination, under -JA; the engine runs
    // them (runServerSwitches).
    bool cloneTaken = false;
    for (const std::string& argument : arguments) {
        if (argument.empty())
            continue;
        if (!joinAll && argument.find("-clone,mode=") != std::string::npos)
            continue;
        if (!joinAll || cloneTaken || !serverSwitchAllowed(argument)) {
            MCastLogPrintf(50, "GetTransferOption: the server's switch %s is refused\n", maskSecrets(argument).c_str());
            continue;
        }
        cloneTaken = true;
        cloneArguments().serverSwitches.push_back(argument);
    }
    return transferOptionCode(option);
}

void remoteMasterDeviceCommand::SendTransferOption(TransferOption option)
{
    if (channel_ == nullptr || multicast())
        return;
    holdStream();
    channel_->sendCommand(kGetTransferOption, static_cast<std::uint32_t>(transferOptionCode(option)));
}

remoteComm* remoteMasterDeviceCommand::MakeDevice(const std::string& name)
{
    if (channel_ == nullptr)
        return nullptr;
    if (multicast())
        return channel_;
    if (name.size() + 1 > kMaxPath)
        return nullptr;
    channel_->sendCommand(kMakeDevice, 0, name.c_str(), static_cast<std::uint32_t>(name.size() + 1));
    awaitReply(kMakeDevice);
    return channel_->receivedHeader().value != 0 ? channel_ : nullptr;
}

bool remoteMasterDeviceCommand::GetRemoteVirtualPartitionInfo(std::uint8_t* record)
{
    if (channel_ == nullptr || multicast())
        return false;
    channel_->sendCommand(kGetVirtualPartitionInfo, 0);
    const std::uint32_t length = awaitReply(kGetVirtualPartitionInfo);
    const bool found = channel_->receivedHeader().value != 0;
    if (found && length == 21 && record != nullptr)
        channel_->recvData(record, 21);
    return found && length == 21;
}

bool remoteMasterDeviceCommand::LockDisk(const std::uint8_t* bytes, std::uint32_t length)
{
    if (channel_ == nullptr)
        return false;
    channel_->sendCommand(kLockDisk, 0, bytes, length);
    awaitReply(kLockDisk);
    return channel_->receivedHeader().value != 0;
}

bool remoteMasterDeviceCommand::UnlockDisk(const std::uint8_t* bytes, std::uint32_t length)
{
    if (channel_ == nullptr)
        return false;
    channel_->sendCommand(kUnlockDisk, 0, bytes, length);
    awaitReply(kUnlockDisk);
    return channel_->receivedHeader().value != 0;
}

bool remoteMasterDeviceCommand::LockVolume(std::uint8_t* record, std::uint32_t length)
{
    if (channel_ == nullptr)
        return false;
    channel_->sendCommand(kLockVolume, 0, record, length);
    const std::uint32_t got = awaitReply(kLockVolume);
    if (got != length)
        return false; // no lock record: the volume is not locked there
    channel_->recvData(record, length);
    return true;
}

bool remoteMasterDeviceCommand::UnLockVolume(std::uint8_t* record, std::uint32_t length)
{
    if (channel_ == nullptr)
        return false;
    channel_->sendCommand(kUnlockVolume, 0, record, length);
    const std::uint32_t got = awaitReply(kUnlockVolume);
    if (got != length)
        return false;
    channel_->recvData(record, length);
    return true;
}

void remoteMasterDeviceCommand::endStream()
{
    mStreamStarted = false;
    mStreamBytesLeft = 0;
    mHeld.clear();
    mHeldRead = 0;
}

bool remoteMasterDeviceCommand::streamRunning() const
{
    return mStreamingReads && mStreamStarted && !multicast();
}

std::uint32_t remoteMasterDeviceCommand::awaitReply(std::uint16_t command)
{
    if (!streamRunning())
        return channel_->recvCommand(static_cast<int>(command));
    // The request stopped the slave's stream: the rest of the current piece
    // and every piece sent before the reply are kept.
    auto keep = [this](std::uint32_t count) {
        const std::size_t at = mHeld.size();
        mHeld.resize(at + count);
        if (count > 0)
            channel_->recvData(mHeld.data() + at, count);
    };
    if (channel_->receivedHeader().command == kRead)
        keep(std::min(static_cast<std::uint32_t>(std::max(mStreamBytesLeft, 0)), channel_->payloadLeft()));
    for (;;) {
        const std::uint16_t got = channel_->recvCommand(true);
        if (got == command)
            break;
        if (got == kRead)
            keep(channel_->payloadLeft());
    }
    mStreamStarted = false;
    mStreamBytesLeft = 0;
    return channel_->receivedHeader().length;
}

void remoteMasterDeviceCommand::holdStream()
{
    // Before a request the slave does not answer: the write check's answer
    // marks where the stream stopped.
    if (streamRunning())
        SyncWrites();
}

std::uint32_t remoteMasterDeviceCommand::ReadDiskSectorsNoCache(std::uint16_t disk, std::uint64_t first, void* buffer,
                                                                std::uint32_t count, std::uint32_t sectorSize,
                                                                std::uint8_t flag)
{
    if (channel_ == nullptr || sectorSize == 0 || sectorSize > kMaxTransfer)
        return 1;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The slave takes at most kMaxTransfer bytes in one request.
    while (count > 0) {
        const std::uint32_t piece = std::min(count, kMaxTransfer / sectorSize);
        std::uint8_t request[kSectorRequest];
        storeSectorRequest(request, SectorRequest{disk, first, piece, flag});
        channel_->sendCommand(kReadSectors, piece * sectorSize, request, kSectorRequest);
        const std::uint32_t length = awaitReply(kReadSectors);
        if (length != piece * sectorSize)
            return 1;
        channel_->recvData(bytes, length);
        if (channel_->receivedHeader().value != 0)
            return channel_->receivedHeader().value;
        bytes += length;
        first += piece;
        count -= piece;
    }
    return 0;
}

bool remoteMasterDeviceCommand::WriteDiskSectorsNoCache(std::uint16_t disk, std::uint64_t first, const void* buffer,
                                                        std::uint32_t count, std::uint32_t sectorSize,
                                                        std::uint8_t flag)
{
    if (channel_ == nullptr || sectorSize == 0 || sectorSize > kMaxTransfer)
        return true;
    holdStream();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const std::uint32_t piece = std::min(count, kMaxTransfer / sectorSize);
        const std::uint32_t length = piece * sectorSize;
        std::uint8_t request[kSectorRequest];
        storeSectorRequest(request, SectorRequest{disk, first, piece, flag});
        channel_->sendCommand(kWriteSectors, length, request, kSectorRequest, bytes, length);
        bytes += length;
        first += piece;
        count -= piece;
    }
    return false;
}

void remoteMasterDeviceCommand::SyncWrites()
{
    if (channel_ == nullptr || multicast())
        return;
    std::uint8_t request[kSectorRequest];
    storeSectorRequest(request, SectorRequest{});
    channel_->sendCommand(kReadSectors, 0, request, kSectorRequest);
    awaitReply(kReadSectors);
    if (channel_->receivedHeader().value == kSyncWriteFailed)
        failOnWriteReply(1);
}

void remoteMasterDeviceCommand::SetNativePartitionLayout(std::uint8_t disk)
{
    if (channel_ == nullptr || multicast())
        return;
    holdStream();
    channel_->sendCommand(kSetNativePartitionLayout, disk);
}

void remoteMasterDeviceCommand::RebootSlave()
{
    if (channel_ != nullptr)
        channel_->sendCommand(kRebootSlave, 0);
}

void remoteMasterDeviceCommand::SendSlaveFinish()
{
    if (channel_ == nullptr)
        return;
    channel_->sendCommand(kSlaveFinish, 0);
    if (multicast())
        return;
    awaitReply(kSlaveFinish);
    failOnWriteReply(channel_->receivedHeader().value);
}

void remoteMasterDeviceCommand::removeFilesystemsOnPartition(std::uint8_t disk, std::uint64_t offset, bool formatting)
{
    if (channel_ == nullptr || multicast())
        return;
    PropertySet set;
    set.set(Property(kSOffset, offset));
    set.set(Property(kSFormatting, formatting));
    holdStream();
    channel_->sendPropertySet(kRemoveFilesystems, disk, set);
}

void remoteMasterDeviceCommand::releaseFilesystem(std::uint8_t disk, std::uint64_t offset)
{
    if (channel_ == nullptr || multicast())
        return;
    PropertySet set;
    set.set(Property(kSOffset, offset));
    holdStream();
    channel_->sendPropertySet(kReleaseFilesystem, disk, set);
}

std::string remoteMasterDeviceCommand::updateWindowsConfig(std::uint8_t disk, const PropertySet& set)
{
    if (channel_ == nullptr || multicast())
        return {};
    channel_->sendPropertySet(kUpdateWindowsConfig, disk, set);
    awaitReply(kUpdateWindowsConfig);
    const bool done = channel_->receivedHeader().value == kReplyDone;
    PropertySet reply;
    channel_->recvPropertySet(reply);
    if (done)
        return {};
    const std::string reason = textOf(reply, kSError);
    return reason.empty() ? std::string("the secondary gave no reason") : reason;
}

void remoteMasterDeviceCommand::notifyExternalFormat(std::uint8_t disk, bool flag)
{
    if (channel_ == nullptr || multicast())
        return;
    std::uint8_t payload[4] = {};
    Core::storeBigEndian32(payload, flag ? 1u : 0u);
    holdStream();
    channel_->sendCommand(kNotifyExternalFormat, disk, payload, 4);
}

std::shared_ptr<Core::GenericError> remoteMasterDeviceCommand::getEfiVar(const std::u16string& name,
                                                                         const Utilities::UUID& guid, void* buffer,
                                                                         std::uint32_t size, std::uint32_t& outSize)
{
    outSize = 0;
    if (channel_ == nullptr)
        return std::make_shared<Core::ErrorString>("RemoteMaster: Unexpected invalid remote connect");
    if (multicast())
        return std::make_shared<Core::ErrorString>("RemoteMaster: Unexpected multicast remote connect");
    PropertySet request;
    request.set(Property(kSName, name));
    request.set(Property(kSGuid, guid));
    channel_->sendPropertySet(kGetEfiVar, 0, request);
    awaitReply(kGetEfiVar);
    const bool ok = channel_->receivedHeader().value == kReplyDone;
    PropertySet reply;
    channel_->recvPropertySet(reply);
    if (!ok)
        return replyError(reply);
    if (reply.contains(kSData) && reply[kSData].getTag() == PropertyTag::kBinary && reply[kSData].getCount() > 0) {
        const std::uint64_t available = reply[kSData].getUInt64();
        if (available == 0)
            return nullptr;
        std::vector<std::uint8_t> data(available);
        reply[kSData].getBinary(data.data());
        outSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, available));
        if (outSize != 0)
            std::memcpy(buffer, data.data(), outSize);
    }
    return nullptr;
}

std::shared_ptr<Core::GenericError> remoteMasterDeviceCommand::setEfiVar(const std::u16string& name,
                                                                         const Utilities::UUID& guid, const void* data,
                                                                         std::uint32_t length)
{
    if (channel_ == nullptr)
        return std::make_shared<Core::ErrorString>("RemoteMaster: Unexpected invalid remote connect");
    if (multicast())
        return std::make_shared<Core::ErrorString>("RemoteMaster: Unexpected multicast remote connect");
    PropertySet request;
    request.set(Property(kSName, name));
    request.set(Property(kSGuid, guid));
    request.set(Property(kSData, data, length));
    channel_->sendPropertySet(kSetEfiVar, 0, request);
    awaitReply(kSetEfiVar);
    const bool ok = channel_->receivedHeader().value == kReplyDone;
    PropertySet reply;
    channel_->recvPropertySet(reply);
    return ok ? nullptr : replyError(reply);
}

} // namespace Tovra
