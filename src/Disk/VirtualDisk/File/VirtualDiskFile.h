// A host file under a virtual disk: positioned transfers through the
// Windows file interface.
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Disk {

class VirtualDiskFile {
public:
    enum class Mode {
        read,      // an existing file, read only
        readWrite, // an existing file
        createNew, // a new file; fails when one exists
    };

    VirtualDiskFile() = default;
    ~VirtualDiskFile();
    VirtualDiskFile(const VirtualDiskFile&) = delete;
    VirtualDiskFile& operator=(const VirtualDiskFile&) = delete;

    // False with the Windows error in getLastError.
    bool open(const std::string& path, Mode mode);
    void close() noexcept;
    bool isOpen() const noexcept { return handle_ != nullptr; }
    bool isWritable() const noexcept { return writable_; }
    const std::string& getPath() const noexcept { return path_; }

    // Exactly count bytes at offset; a short read is a failure (ERROR_HANDLE_EOF).
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count);
    // Up to count bytes; the number read (0 at the end), or false on failure.
    bool readSomeAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done);
    bool writeAt(std::uint64_t offset, const void* buffer, std::size_t count);
    bool getSize(std::uint64_t& size);
    // Cuts or extends; an extension reads as zeros.
    bool setSize(std::uint64_t size);
    bool flush();

    DWORD getLastError() const noexcept { return lastError_; }

private:
    bool seek(std::uint64_t offset);
    bool fail();

    HANDLE handle_ = nullptr;
    bool writable_ = false;
    std::string path_;
    DWORD lastError_ = 0;
};

inline std::uint64_t roundUpTo(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// Whether every byte is zero (such data needs no new allocation).
bool isAllZero(const std::uint8_t* data, std::size_t size) noexcept;

// Whether a file of that name can be opened for reading.
bool virtualDiskFileExists(const std::string& path);
// The folder part of a path, with its last separator ("/" or "\"); empty
// for a bare name.
std::string virtualDiskFolderOf(const std::string& path);
// The name part of a path.
std::string virtualDiskNameOf(const std::string& path);
// Removes a file (used to take back files a failed creation made).
void removeVirtualDiskFile(const std::string& path) noexcept;

} // namespace Tovra::Disk
