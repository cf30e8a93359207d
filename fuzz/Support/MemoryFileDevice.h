// An image-file device over one file kept in memory: what a slave's local
// device does, without a volume.
#pragma once

#include "Core/Exception.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Fuzz {

// Acts as a device whose only file is the string data, whatever name is given. Open, seek, read
// and write share one position, and reads and writes need an open file. Closing keeps the
// contents, so a later open that does not create finds them again. The public members let the code
// that owns the device preset the file and see what was done to it.
class MemoryFileDevice : public deviceCommand {
public:
    std::string data;
    std::string openedName;
    int opens = 0;
    std::vector<std::string> deleted;
    // Writes fail once the file would grow past this size.
    std::size_t capacity = static_cast<std::size_t>(-1);

    int getDeviceType() override { return kDeviceImageFile; }
    bool DoOpen(const std::string& name, int mode, bool) override
    {
        ++opens;
        openedName = name;
        // Only the create mode empties the file; every mode starts again at position 0.
        if (mode == kOpenCreate)
            data.clear();
        position_ = 0;
        open_ = true;
        return true;
    }
    bool Close() override
    {
        open_ = false;
        return true;
    }
    bool DoDeleteFileOnDevice(const std::string& name) override
    {
        deleted.push_back(name);
        // The name is recorded but not compared with openedName: deleting any name empties the
        // file.
        data.clear();
        return true;
    }
    std::int64_t Lseek(std::int64_t offset, int origin) override
    {
        // Origin 2 counts from the end: with 70000 bytes, offset -100 gives 69900, and -80000 is
        // clamped to 0. The position may lie past the end of the data.
        const std::int64_t base = origin == 2 ? static_cast<std::int64_t>(data.size()) : 0;
        position_ = static_cast<std::size_t>(std::clamp<std::int64_t>(base + offset, 0, 1LL << 40));
        return static_cast<std::int64_t>(position_);
    }
    std::int32_t Read(void* buffer, std::uint32_t length) override
    {
        if (!open_)
            return -1;
        // At or past the end the count is 0; testing this first keeps the unsigned subtraction
        // from wrapping.
        const std::size_t n = position_ < data.size() ? std::min<std::size_t>(length, data.size() - position_) : 0;
        if (n != 0)
            std::memcpy(buffer, data.data() + position_, n);
        position_ += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t Write(const void* buffer, std::uint32_t length) override
    {
        // A write that would pass the capacity stores nothing, not even the part that fits. The
        // failure flag is never cleared, so GetLastError keeps reporting it after later writes
        // succeed.
        if (!open_ || position_ + length > capacity) {
            failed_ = true;
            return 0;
        }
        // Writing past the end fills the gap with zeros: 5 bytes at position 20 of a 10-byte file
        // make it 25 long, with bytes 10 to 19 zero.
        if (data.size() < position_ + length)
            data.resize(position_ + length);
        if (length != 0)
            std::memcpy(data.data() + position_, buffer, length);
        position_ += length;
        return static_cast<std::int32_t>(length);
    }
    void StartDriveEnumeration(bool) override {}
    bool GetNextDrive(DriveInfo&) override { return false; }
    bool GetDriveInfo(const std::string&, DriveInfo&) override { return false; }
    std::shared_ptr<Core::GenericError> GetLastError() override
    {
        return failed_ ? std::make_shared<Core::ErrorString>("There is not enough space on the disk.") : nullptr;
    }
    std::int64_t Filelength() override { return static_cast<std::int64_t>(data.size()); }
    bool Eof() override { return position_ >= data.size(); }
    // The device's final buffer is the first 4096 bytes.
    std::uint32_t GrabBuffer(std::int64_t, void* buffer, std::uint32_t length) override
    {
        // The size is returned even when nothing is copied, so a caller can pass a null buffer to
        // learn it. A buffer that is too small gets no partial copy.
        const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(4096, data.size()));
        if (buffer != nullptr && length >= size)
            std::memcpy(buffer, data.data(), size);
        return size;
    }

private:
    std::size_t position_ = 0;
    bool open_ = false;
    bool failed_ = false;
};

} // namespace Tovra::Fuzz
