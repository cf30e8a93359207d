#include "tovra/src/core/TargetDevice/PipeDeviceCommand.h"

#include "Core/Trace.h"

#include <cctype>

namespace Tovra {

bool parsePipeName(const std::string& name, unsigned long* number)
{
    constexpr std::size_t kPrefix = 5;
    if (name.compare(0, kPrefix, "@PIPE") != 0 || name.size() == kPrefix || name.size() > kPrefix + 9)
        return false;
    unsigned long value = 0;
    for (std::size_t i = kPrefix; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
        value = value * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    if (value == 0)
        return false;
    if (number != nullptr)
        *number = value;
    return true;
}

PipeDeviceCommand::PipeDeviceCommand() = default;

PipeDeviceCommand::~PipeDeviceCommand()
{
    Close();
}

int PipeDeviceCommand::getDeviceType()
{
    return kDevicePipe;
}

bool PipeDeviceCommand::DoOpen(const std::string& name, int, bool)
{
    Core::TraceScope scope("PipeDeviceCommand", "DoOpen");
    return parsePipeName(name);
}

bool PipeDeviceCommand::Close()
{
    return true;
}

std::int64_t PipeDeviceCommand::Lseek(std::int64_t, int)
{
    return -1;
}

std::int32_t PipeDeviceCommand::Read(void* buffer, std::uint32_t length)
{
    stream_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
    return stream_.fail() ? -1 : static_cast<std::int32_t>(length);
}

std::int32_t PipeDeviceCommand::Write(const void* buffer, std::uint32_t length)
{
    stream_.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
    return stream_.fail() ? -1 : static_cast<std::int32_t>(length);
}

void PipeDeviceCommand::StartDriveEnumeration(bool) {}

bool PipeDeviceCommand::GetNextDrive(DriveInfo&)
{
    return false;
}

bool PipeDeviceCommand::GetDriveInfo(const std::string&, DriveInfo&)
{
    return false;
}

std::shared_ptr<Core::GenericError> PipeDeviceCommand::GetLastError()
{
    return {};
}

bool PipeDeviceCommand::forcesSpanning()
{
    return true;
}

} // namespace Tovra
