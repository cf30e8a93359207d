#include "Disk/VirtualDisk/File/VirtualDiskFile.h"

#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Platform/Machine.h"

#include <algorithm>
#include <cstdio>

namespace Tovra::Disk {

namespace {
// One transfer moves at most this much.
constexpr std::size_t kChunk = 1u << 30;
} // namespace

VirtualDiskFile::~VirtualDiskFile()
{
    close();
}

bool VirtualDiskFile::open(const std::string& path, Mode mode)
{
    close();
    const DWORD access = mode == Mode::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = mode == Mode::createNew ? CREATE_NEW : OPEN_EXISTING;
    HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return fail();
    handle_ = h;
    writable_ = mode != Mode::read;
    path_ = path;
    return true;
}

void VirtualDiskFile::close() noexcept
{
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    writable_ = false;
}

bool VirtualDiskFile::fail()
{
    lastError_ = GetLastError();
    if (lastError_ == 0)
        lastError_ = ERROR_HANDLE_EOF;
    return false;
}

bool VirtualDiskFile::seek(std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        lastError_ = ERROR_INVALID_PARAMETER;
        return false;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN))
        return fail();
    return true;
}

bool VirtualDiskFile::readSomeAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done)
{
    done = 0;
    if (handle_ == nullptr) {
        lastError_ = ERROR_INVALID_HANDLE;
        return false;
    }
    if (!seek(offset))
        return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min(count - done, kChunk));
        DWORD got = 0;
        if (!ReadFile(handle_, out + done, want, &got, nullptr))
            return fail();
        if (got == 0)
            break;
        done += got;
    }
    return true;
}

bool VirtualDiskFile::readAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    std::size_t done = 0;
    if (!readSomeAt(offset, buffer, count, done))
        return false;
    if (done != count) {
        lastError_ = ERROR_HANDLE_EOF;
        return false;
    }
    return true;
}

bool VirtualDiskFile::writeAt(std::uint64_t offset, const void* buffer, std::size_t count)
{
    if (handle_ == nullptr || !writable_) {
        lastError_ = ERROR_ACCESS_DENIED;
        return false;
    }
    if (!seek(offset))
        return false;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min(count - done, kChunk));
        DWORD put = 0;
        if (!WriteFile(handle_, in + done, want, &put, nullptr))
            return fail();
        if (put == 0) {
            lastError_ = ERROR_DISK_FULL;
            return false;
        }
        done += put;
    }
    return true;
}

bool VirtualDiskFile::getSize(std::uint64_t& size)
{
    LARGE_INTEGER length;
    if (handle_ == nullptr || !GetFileSizeEx(handle_, &length))
        return fail();
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

bool VirtualDiskFile::setSize(std::uint64_t size)
{
    if (handle_ == nullptr || !writable_) {
        lastError_ = ERROR_ACCESS_DENIED;
        return false;
    }
    if (!seek(size))
        return false;
    if (!SetEndOfFile(handle_))
        return fail();
    return true;
}

bool VirtualDiskFile::flush()
{
    if (handle_ == nullptr)
        return true;
    if (writable_ && !FlushFileBuffers(handle_))
        return fail();
    return true;
}

bool isAllZero(const std::uint8_t* data, std::size_t size) noexcept
{
    return std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; });
}

bool virtualDiskFileExists(const std::string& path)
{
    VirtualDiskFile file;
    return file.open(path, VirtualDiskFile::Mode::read);
}

std::string virtualDiskFolderOf(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string virtualDiskNameOf(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void removeVirtualDiskFile(const std::string& path) noexcept
{
    try {
        if (auto host = Platform::Machine::current()->hostPathFor(path))
            std::remove(host->c_str());
    } catch (...) {
    }
}

} // namespace Tovra::Disk
