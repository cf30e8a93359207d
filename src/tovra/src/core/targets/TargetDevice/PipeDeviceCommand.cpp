#include "tovra/src/core/targets/TargetDevice/PipeDeviceCommand.h"

#include "Core/Trace.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/PipeName.h"

#include <algorithm>
#include <map>
#include <vector>

namespace Tovra {

namespace {

// Bytes a pipe read from keeps from its start.
constexpr std::size_t kKeptHead = 1u << 20;

// A pipe read from, shared by the devices of its number for the run: the
// checks before a restore each read the image's head on a device of their
// own, and every open for reading starts at the first byte again. The bytes
// go through the pipe once; the first of them are kept.
struct PipeReading {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::vector<std::uint8_t> head;
    std::uint64_t consumed = 0;    // bytes taken from the pipe
    bool ended = false;

    PipeReading() = default;
    PipeReading(const PipeReading&) = delete;
    PipeReading& operator=(const PipeReading&) = delete;
    ~PipeReading()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

std::map<std::uint32_t, PipeReading>& readings()
{
    static std::map<std::uint32_t, PipeReading> open;
    return open;
}

} // namespace

std::string pipePathFor(std::uint32_t number)
{
    return "\\\\.\\pipe\\TovraPipe" + std::to_string(number);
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

bool PipeDeviceCommand::DoOpen(const std::string& name, int mode, bool)
{
    Core::TraceScope scope("PipeDeviceCommand", "DoOpen");
    std::uint32_t number = 0;
    if (!parsePipeName(name.c_str(), number))
        return false;
    Close();
    if (mode == kOpenRead) {
        PipeReading& reading = readings()[number];
        if (reading.handle == INVALID_HANDLE_VALUE) {
            reading.handle =
                CreateFileA(pipePathFor(number).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (reading.handle == INVALID_HANDLE_VALUE) {
                readings().erase(number);
                return false;
            }
        }
        number_ = number;
        position_ = 0;
        reading_ = true;
        return true;
    }
    HANDLE pipe = CreateFileA(pipePathFor(number).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    writing_ = pipe;
    return true;
}

bool PipeDeviceCommand::Close()
{
    if (writing_ != nullptr)
        CloseHandle(static_cast<HANDLE>(writing_));
    writing_ = nullptr;
    reading_ = false;
    return true;
}

std::int64_t PipeDeviceCommand::Lseek(std::int64_t, int)
{
    return -1;
}

std::int32_t PipeDeviceCommand::Read(void* buffer, std::uint32_t length)
{
    if (!reading_)
        return -1;
    PipeReading& reading = readings()[number_];
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < length) {
        if (position_ < reading.head.size()) {
            const std::size_t k = std::min<std::size_t>(reading.head.size() - position_, length - done);
            std::copy_n(reading.head.begin() + static_cast<std::ptrdiff_t>(position_), k, bytes + done);
            position_ += k;
            done += static_cast<std::uint32_t>(k);
            continue;
        }
        // Bytes beyond the kept head that the pipe gave already are gone.
        if (position_ != reading.consumed)
            return -1;
        if (reading.ended)
            break;
        DWORD got = 0;
        const BOOL read = ReadFile(reading.handle, bytes + done, length - done, &got, nullptr);
        if (!read && ::GetLastError() != ERROR_BROKEN_PIPE)
            return -1;
        if (!read || got == 0) {
            reading.ended = true;
            break;
        }
        if (reading.head.size() == reading.consumed && reading.head.size() < kKeptHead) {
            const std::size_t kept = std::min<std::size_t>(got, kKeptHead - reading.head.size());
            reading.head.insert(reading.head.end(), bytes + done, bytes + done + kept);
        }
        reading.consumed += got;
        position_ += got;
        done += got;
    }
    return static_cast<std::int32_t>(done);
}

std::int32_t PipeDeviceCommand::Write(const void* buffer, std::uint32_t length)
{
    if (writing_ == nullptr)
        return -1;
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(writing_), buffer, length, &written, nullptr) || written != length)
        return -1;
    return static_cast<std::int32_t>(length);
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
