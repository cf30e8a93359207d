#include "Hal/AsyncDiskIo/TovraAsyncIoManager.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/AsyncDiskIo/CloneEngineServices.h"
#include "Utilities/ConfigurationServer.h"

#include <strings.h>

namespace Tovra::Hal {

namespace {

const char* const kClassName = "TovraAsyncIoManager";

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const std::size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

} // namespace

TovraAsyncIoManager::TovraAsyncIoManager()
{
    Core::TraceScope scope(kClassName, "constructor");
}

TovraAsyncIoManager::~TovraAsyncIoManager()
{
    Core::TraceScope scope(kClassName, "destructor");
    enabler_.reset();
}

void TovraAsyncIoManager::setAsyncIo(ClonePoint* destination, bool on)
{
    Core::TraceScope scope(kClassName, "setAsyncIo");
    if (on) {
        if (!enabler_) {
            enabler_ = std::make_shared<AsyncDiskIoEnabler>(destination);
        }
    } else {
        enabler_.reset();
    }
}

bool TovraAsyncIoManager::isAsyncIoSafe(const std::string& target, ClonePoint* source, ClonePoint* destination)
{
    Core::TraceScope scope(kClassName, "isAsyncIoSafe");
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (settings.getBool("ConventionalMemory::conserve", false)) {
        return false;
    }
    if (IsRemote(source) != nullptr || IsRemote(destination) != nullptr) {
        return true;
    }
    const std::uint8_t* record = destination != nullptr ? destination->getDriveRecord() : nullptr;
    const std::uint8_t driveNumber = record != nullptr ? record[0] : 0;
    if (!driveMayHaveUnsafeAsyncTransfers(driveNumber)) {
        return true;
    }
    if (startsWithNoCase(target, "@MT")) {
        return true;
    }
    if (startsWithNoCase(target, "@CD") || startsWithNoCase(target, "@PIPE")) {
        return false;
    }
    deviceCommand* device = source != nullptr ? source->getDevice() : nullptr;
    if (device == nullptr && destination != nullptr) {
        device = destination->getDevice();
    }
    if (device == nullptr) {
        // No device to ask: the target is on no local drive letter.
        return true;
    }
    const int letter = device->GetLocalDriveLetterIndex(target.c_str());
    if (letter < 2) {
        return true;
    }
    DriveInfo info;
    return device->GetDriveInfo(target.c_str(), info) && info.type == kDriveTypeNetwork;
}

} // namespace Tovra::Hal
