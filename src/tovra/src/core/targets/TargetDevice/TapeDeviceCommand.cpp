#include "tovra/src/core/targets/TargetDevice/TapeDeviceCommand.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace Tovra {

namespace {

constexpr const char* kClassName = "tapeDeviceCommand";

void fillDriveInfo(int n, DriveInfo& info)
{
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.keys[0], kDriveInfoText, "@MT%d", n);
    info.keyCount = 1;
    std::snprintf(info.path, kDriveInfoText, "%s", info.keys[0]);
    const std::string desc = std::string(info.path) + " " + getTapeDescription(n);
    std::snprintf(info.desc, kDriveInfoText, "%s", desc.c_str());
    info.type = 5;
}

} // namespace

int& currentTapeIndex()
{
    static int index = 0;
    return index;
}

bool tapeDeviceCommand::DoOpen(const std::string& name, int mode, bool)
{
    Core::TraceScope scope(kClassName, "DoOpen");
    if (getTapeDeviceCount() == 0)
        raiseSystemError(static_cast<int>(ERROR_NO_TAPE_DRIVES_FOUND));
    const long index = name.size() > 3 ? std::strtol(name.c_str() + 3, nullptr, 10) : 0;
    if (index < 0 || index >= getTapeDeviceCount()) {
        ShowErrorMessage(static_cast<int>(ERROR_DEVICE_IS_NOT_PRESENT_OR_RESPONDING), static_cast<int>(index));
        return false;
    }
    const int n = static_cast<int>(index);
    currentTapeIndex() = n;
    if (!OpenTape(n))
        return false;
    if (mode != kOpenCreate)
        return true;
    if (!WriteTapeTest(n))
        raiseSystemError(static_cast<int>(ERROR_COULD_NOT_WRITE_TO_TAPE));
    return RewindTape(n);
}

bool tapeDeviceCommand::Close()
{
    Core::TraceScope scope(kClassName, "Close");
    const int n = currentTapeIndex();
    TapeDriverState& state = tapeDriverState();
    state.opened = false;
    if (n < 0 || n >= getTapeDeviceCount())
        return true;
    const bool flushed = FlushBuffer(n);
    Release(n);
    LoadUnloadTape(n, false);
    const int transfers = state.writeCount + state.readCount;
    if (state.recoveredErrors != 0 && transfers > 0)
        ShowErrorMessage(static_cast<int>(ERROR_TAPE_ERRORS_DETECTED), state.recoveredErrors * 100 / transfers);
    // The image's last blocks did not reach the tape: the capture has failed.
    if (!flushed)
        raiseSystemError(static_cast<int>(ERROR_TAPE_WRITE_ERROR));
    return true;
}

std::int64_t tapeDeviceCommand::Lseek(std::int64_t, int)
{
    return -1;
}

std::int32_t tapeDeviceCommand::Read(void* buffer, std::uint32_t length)
{
    return ReadTape(currentTapeIndex(), buffer, length) ? static_cast<std::int32_t>(length) : -1;
}

std::int32_t tapeDeviceCommand::Write(const void* buffer, std::uint32_t length)
{
    return WriteTape(currentTapeIndex(), buffer, length) ? static_cast<std::int32_t>(length) : -1;
}

void tapeDeviceCommand::StartDriveEnumeration(bool)
{
    cursor_ = 0;
}

bool tapeDeviceCommand::GetNextDrive(DriveInfo& info)
{
    if (cursor_ >= getTapeDeviceCount())
        return false;
    fillDriveInfo(cursor_++, info);
    return true;
}

bool tapeDeviceCommand::GetDriveInfo(const std::string& name, DriveInfo& info)
{
    if (name.compare(0, 3, "@MT") != 0)
        return false;
    std::istringstream in(name.substr(3));
    int n = -1;
    if (!(in >> n) || n < 0 || n >= getTapeDeviceCount())
        return false;
    fillDriveInfo(n, info);
    return true;
}

std::shared_ptr<Core::GenericError> tapeDeviceCommand::GetLastError()
{
    return {};
}

} // namespace Tovra
