#include "tovra/src/core/targets/TargetDevice/Multicast/AMcast.h"

#include "Core/Exception.h"
#include "Core/LogManager.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/AErrorRegistry.h"
#include "Platform/StructuredException.h"
#include "Platform/Time.h"
#include "tovra/src/amcast/net/ClientList.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageFormat.h"
#include "tovra/src/core/base/MessageIds/MulticastPeerMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/rml/TransportLog.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kMulticastPeerMessages[] = {
    {"MSG_NEGOTIATING_MASTER", MSG_NEGOTIATING_MASTER, "Tovra is negotiating a primary for peer multicast..."},
    {"ERROR_MULTICAST_PEER_ABORTED", ERROR_MULTICAST_PEER_ABORTED, "Multicast peer restore aborted."},
    {"ERROR_MULTICAST_PEER_ERROR", ERROR_MULTICAST_PEER_ERROR, "Multicast peer restore error."},
    {"ERROR_MULTICAST_UNEXPECTED_EXCEPTION", ERROR_MULTICAST_UNEXPECTED_EXCEPTION,
     "Multicast peer restore unexpected exception."},
    {"MSG_MULTICAST_MASTER", MSG_MULTICAST_MASTER, "Multicast Peer Primary"},
    {"MSG_MULTICAST_CLIENT", MSG_MULTICAST_CLIENT, "Multicast Peer Client"},
    {"MSG_MULTICAST_CONNECTION_TYPE", MSG_MULTICAST_CONNECTION_TYPE, "%s, Session:%s, IP:%s"},
    {"ERROR_MULTICAST_PEER_LOST", ERROR_MULTICAST_PEER_LOST, "Multicast peer restore lost its primary."},
};
// The shortest read time-out of a client, in minutes.
constexpr unsigned kLeastReadMinutes = 10;
// AError of a client's read that no data came in the read time-out.
constexpr std::uint32_t kReadTimedOut = 143;
const Utilities::StringTable kMulticastPeerMessageTable(kMulticastPeerMessages, std::size(kMulticastPeerMessages));

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef ref;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(ref);
    return ref;
}

CloneEngineCalls* engine()
{
    return getCloneEngine(Corvane::CorvaneMgr::getStaticHandle());
}

} // namespace

std::uint8_t multicastPreference()
{
    static const std::uint8_t cached = [] {
        // Ticks of the high-resolution counter per microsecond.
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        const float perMicrosecond = static_cast<float>(frequency.QuadPart) / 1000000.0f;
        if (perMicrosecond <= 0.0f)
            return std::uint8_t{0};
        const float value = std::trunc(30.0f * std::log10(perMicrosecond));
        return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
    }();
    return cached;
}

AMcast::AMcast(deviceCommand* wrapped) : wrapped_(wrapped) {}

AMcast::~AMcast()
{
    try {
        close(true);
    } catch (...) {
    }
    wrapped_.reset();
    if (peer_) {
        try {
            peer_->disconnect(static_cast<std::uint32_t>(settings().get(Utilities::Keys::kMpDisconnect)), role_);
        } catch (...) {
        }
        peer_.reset();
    }
    role_ = kRoleNone;
}

int AMcast::getDeviceType()
{
    return role_ == kRoleClient ? kDeviceMulticast : wrapped_->getDeviceType();
}

void AMcast::reportError(const AError& error, std::uint32_t raised)
{
    AErrorRegistry registry;
    const std::string rule(63, '=');
    std::string text = rule + "\n";
    text += "AError Exception...\n";
    text += std::string("Error Description: ") + registry.messageFor(error) + "\n";
    text += "Causes: " + registry.causesText(error, "") + "\n";
    text += "Resolutions: " + registry.resolutionsText(error, "") + "\n";
    text += "Exception: " + error.note() + "\n";
    showStatus(text);
    raiseSystemError(static_cast<int>(raised));
}

bool AMcast::DoOpen(const std::string& name, int mode, bool createDirectories)
{
    Core::TraceScope scope("AMcast", "DoOpen");
    if (peer_ || role_ == kRoleStandalone) {
        if (role_ == kRoleClient)
            return true;
        return deviceCommand::Open(wrapped_.get(), name, mode, createDirectories);
    }
    Utilities::ConfigurationRef store = settings();
    const std::string group = store.get(Utilities::Keys::kMpIp);
    const std::string session = store.get(Utilities::Keys::kMpSession);
    const std::string bound = store.get(Utilities::Keys::kMpBoundIP);
    const int clients = store.get(Utilities::Keys::kMpClients);
    const unsigned threshold = store.get(Utilities::Keys::kMpThreshold);
    const unsigned connect = store.get(Utilities::Keys::kMpConnect);
    const unsigned speed = store.get(Utilities::Keys::kMpSpeed);
    // A client waits ten minutes at least for the primary's data.
    const unsigned readMinutes = std::max(store.get(Utilities::Keys::kMpRead), kLeastReadMinutes);
    const int startRole = store.get(Utilities::Keys::kMaster) ? 0 : 2;
    // A peer that cannot open the image is never elected to serve it.
    bool holdsImage = true;
    if (startRole != 0) {
        try {
            holdsImage = wrapped_->GetFileInfo(name);
        } catch (const Core::XRuntime&) {
            holdsImage = false;
        }
    }
    const std::uint8_t preference = IsDebuggerPresent() ? 255 : multicastPreference();
    if (CloneEngineCalls* cloner = engine())
        cloner->displayMessage(MSG_NEGOTIATING_MASTER);
    bool result = true;
    try {
        peer_ = std::make_unique<MulticastPeer>(group, this, session, preference, clients,
                                                static_cast<std::int32_t>(threshold), readMinutes, speed, bound,
                                                store.get(Utilities::Keys::kMpSecret));
        peer_->setHoldsImage(holdsImage);
        role_ = peer_->negotiate(connect, 0, startRole);
        if (CloneEngineCalls* cloner = engine())
            cloner->onMessage("");
        switch (role_) {
        case kRoleMaster:
        case kRoleStandalone:
            result = deviceCommand::Open(wrapped_.get(), name, mode, createDirectories);
            break;
        case kRoleClient:
            clientPosition_ = 0;
            break;
        case kRoleAborted:
            raiseSystemError(static_cast<int>(ERROR_MULTICAST_PEER_ABORTED));
        case kRoleFailed:
            raiseSystemError(
                static_cast<int>(peer_->lostMaster() ? ERROR_MULTICAST_PEER_LOST : ERROR_MULTICAST_PEER_ERROR));
        default:
            break;
        }
        if (role_ == kRoleMaster) {
            for (const NodeId& id : ClientList::instance().entries())
                showStatus("Client connected: " + id.text());
        } else if (role_ == kRoleClient) {
            showStatus("Master: " + peer_->masterId().text());
        }
        if (role_ == kRoleMaster || role_ == kRoleClient)
            store.set(Utilities::Keys::kCacheDstDisk, false);
    } catch (const AError& error) {
        reportError(error, ERROR_MULTICAST_UNEXPECTED_EXCEPTION);
    }
    return result;
}

bool AMcast::DoDeleteFileOnDevice(const std::string& name)
{
    return deviceCommand::DeleteFileOnDevice(wrapped_.get(), name);
}

bool AMcast::close(bool leave)
{
    if (role_ == kRoleMaster && forwarding_ && peer_) {
        peer_->flush();
        peer_->sync();
    }
    if (role_ == kRoleClient) {
        if (leave && peer_)
            peer_->leave();
        return true;
    }
    return wrapped_->Close();
}

bool AMcast::Close()
{
    Core::TraceScope scope("AMcast", "Close");
    try {
        return close(false);
    } catch (const AError& error) {
        reportError(error, ERROR_MULTICAST_UNEXPECTED_EXCEPTION);
    }
}

std::int64_t AMcast::Lseek(std::int64_t offset, int origin)
{
    Core::TraceScope scope("AMcast", "Lseek");
    if (role_ != kRoleClient)
        return wrapped_->Lseek(offset, origin);
    if (origin == 0)
        clientPosition_ = offset;
    else if (origin == 1)
        clientPosition_ += offset;
    else if (origin == 2)
        clientPosition_ = std::numeric_limits<std::int64_t>::max();
    return clientPosition_;
}

std::int32_t AMcast::Read(void* buffer, std::uint32_t length)
{
    Core::TraceScope scope("AMcast", "Read");
    try {
        if (role_ == kRoleMaster) {
            const std::int32_t n = wrapped_->Read(buffer, length);
            if (n > 0 && forwarding_)
                peer_->write(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n));
            return n;
        }
        if (role_ == kRoleStandalone || !peer_)
            return wrapped_->Read(buffer, length);
        const auto n = static_cast<std::int32_t>(peer_->read(static_cast<std::uint8_t*>(buffer), length));
        clientPosition_ += n;
        return n;
    } catch (const AError& error) {
        // A client that hears nothing for its read time-out has lost its primary.
        const bool lost = role_ == kRoleClient && error.status() == kReadTimedOut;
        reportError(error, lost ? ERROR_MULTICAST_PEER_LOST : ERROR_MULTICAST_UNEXPECTED_EXCEPTION);
    }
}

std::int32_t AMcast::Write(const void*, std::uint32_t)
{
    Core::TraceScope scope("AMcast", "Write");
    return -1;
}

void AMcast::StartDriveEnumeration(bool writableOnly)
{
    Core::TraceScope scope("AMcast", "StartDriveEnumeration");
    wrapped_->StartDriveEnumeration(writableOnly);
}

bool AMcast::GetNextDrive(DriveInfo& info)
{
    Core::TraceScope scope("AMcast", "GetNextDrive");
    return wrapped_->GetNextDrive(info);
}

bool AMcast::GetDriveInfo(const std::string& name, DriveInfo& info)
{
    Core::TraceScope scope("AMcast", "GetDriveInfo");
    return wrapped_->GetDriveInfo(name, info);
}

std::shared_ptr<Core::GenericError> AMcast::GetLastError()
{
    Core::TraceScope scope("AMcast", "GetLastError");
    return role_ == kRoleMaster ? wrapped_->GetLastError() : nullptr;
}

void AMcast::CleanUp()
{
    wrapped_->CleanUp();
}

void AMcast::SwitchReadModes(ClonePoint* point)
{
    if (role_ == kRoleMaster && forwarding_ && peer_) {
        peer_->flush();
        peer_->sync();
    }
    wrapped_->SwitchReadModes(point);
}

// A client's image is the primary's stream: it has no end of its own, so a
// short read is a short stream, never the end of one span file.
bool AMcast::Eof()
{
    if (role_ == kRoleClient)
        return false;
    return wrapped_->Eof();
}

std::int64_t AMcast::Filelength()
{
    if (role_ == kRoleClient)
        return std::numeric_limits<std::int64_t>::max();
    return wrapped_->Filelength();
}

bool AMcast::GetFileInfo(const std::string&)
{
    return false;
}

bool AMcast::FindFirst(const std::string& pattern)
{
    return wrapped_->FindFirst(pattern);
}

bool AMcast::FindNext()
{
    return wrapped_->FindNext();
}

int AMcast::GetDrive(const std::string&)
{
    return -1;
}

int AMcast::GetDriveAndStart(const std::string& imagePath, std::int64_t& start)
{
    return wrapped_->GetDriveAndStart(imagePath, start);
}

std::int64_t AMcast::GetFreeSpaceOnDevice()
{
    return std::numeric_limits<std::int64_t>::max();
}

std::uint32_t AMcast::GrabBuffer(std::int64_t position, void* buffer, std::uint32_t length)
{
    return role_ == kRoleClient ? 0 : wrapped_->GrabBuffer(position, buffer, length);
}

bool AMcast::MakeDirectory(const std::string& path)
{
    return wrapped_->MakeDirectory(path);
}

void AMcast::SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize)
{
    if (role_ != kRoleClient)
        wrapped_->SetupForBulkAccess(useGivenSize, bufferSize);
}

int AMcast::GetLocalDriveLetterIndex(const std::string& imagePath)
{
    return wrapped_->GetLocalDriveLetterIndex(imagePath);
}

bool AMcast::supportsLongFileNames()
{
    return wrapped_->supportsLongFileNames();
}

void AMcast::setMulticastEnabled(bool enabled)
{
    forwarding_ = enabled;
}

void AMcast::flushMulticastStream()
{
    Core::TraceScope scope("AMcast", "flushMulticastStream");
    if (role_ == kRoleMaster && peer_)
        peer_->flush();
}

void AMcast::MulticastBufferSmallPkt()
{
    Core::TraceScope scope("AMcast", "MulticastBufferSmallPkt");
    if ((role_ == kRoleMaster || role_ == kRoleClient) && peer_)
        peer_->setSmallPackets(true);
}

void AMcast::syncMulticast()
{
    Core::TraceScope scope("AMcast", "syncMulticast");
    if (role_ == kRoleMaster && peer_) {
        peer_->flush();
        peer_->sync();
    }
}

remoteComm* AMcast::getRemoteComm()
{
    return wrapped_->getRemoteComm();
}

void AMcast::setRemoteComm(remoteComm* channel)
{
    wrapped_->setRemoteComm(channel);
}

deviceCommand* AMcast::getRemoteMaster()
{
    return role_ == kRoleClient ? nullptr : wrapped_->getRemoteMaster();
}

int AMcast::getMulticastMode()
{
    return role_;
}

void AMcast::showStatus(const std::string& text)
{
    static constexpr const char* kSection = "MP Master Negotiation...";
    if (auto* log =
            dynamic_cast<Core::LogManager*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LogManager"))) {
        log->addEnvironmentSection(kSection);
        bool flush = false;
        if (std::ostream* out = log->getLogStream(kSection, 1, flush)) {
            Core::LogSuspendScope suspend(log);
            *out << text << "\n";
            if (flush)
                out->flush();
        }
    }
    if (transportLogLevel() <= 20) {
        if (text.find('\n') == std::string::npos)
            MCastLogPrintf(20, "%s\n", text.c_str());
        else
            MCastLogPrintf(20, "%s", text.c_str());
    }
}

int AMcast::pollCancel()
{
    IdleTick();
    return 4;
}

std::string AMcast::getConnectionDescription()
{
    Utilities::ConfigurationRef store = settings();
    const std::string roleText = role_ == kRoleMaster   ? getMessageText(MSG_MULTICAST_MASTER)
                                 : role_ == kRoleClient ? getMessageText(MSG_MULTICAST_CLIENT)
                                                        : std::string();
    const std::string session = store.get(Utilities::Keys::kMpSession);
    const std::string group = store.get(Utilities::Keys::kMpIp);
    const std::string format = getMessageText(MSG_MULTICAST_CONNECTION_TYPE);
    const MessageArgument args[] = {roleText, session, group};
    std::vector<char> text(format.size() + roleText.size() + session.size() + group.size() + 2);
    formatMessageText(text.data(), text.size(), format.c_str(), args);
    description_ = text.data();
    return description_;
}

} // namespace Tovra
