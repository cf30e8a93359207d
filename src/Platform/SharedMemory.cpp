#include "Platform/SharedMemory.h"

#include "Platform/Error.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kAllocationGranularity = 65536;

// One open mapping handle: the shared-memory object's descriptor.
class FileMappingObject : public Tovra::Platform::KernelObject {
public:
    FileMappingObject(int fd, bool writable, std::string unlinkName)
        : fd_(fd), writable_(writable), unlinkName_(std::move(unlinkName))
    {
    }
    ~FileMappingObject() override
    {
        if (!unlinkName_.empty())
            ::shm_unlink(unlinkName_.c_str());
        ::close(fd_);
    }

    int fd() const noexcept { return fd_; }
    bool writable() const noexcept { return writable_; }

private:
    int fd_;
    bool writable_;
    std::string unlinkName_;
};

std::mutex& viewsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<const void*, std::size_t>& views()
{
    static std::map<const void*, std::size_t> map;
    return map;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

HANDLE fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

} // namespace

namespace Tovra::Platform {

std::optional<std::string> sharedMemoryObjectName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return std::nullopt;
    std::string text(name);
    if (startsWith(text, "Local\\"))
        text.erase(0, 6);
    else if (startsWith(text, "Global\\"))
        text.erase(0, 7);
    if (text.empty() || text.size() > 200 || text.find_first_of("\\/") != std::string::npos)
        return std::nullopt;
    return "/tovra." + text;
}

std::optional<bool> isMappingOwnedByCurrentUser(HANDLE mapping)
{
    const auto object = findHandleOf<FileMappingObject>(mapping);
    if (!object)
        return std::nullopt;
    struct stat info {};
    if (::fstat(object->fd(), &info) != 0)
        return std::nullopt;
    return info.st_uid == ::geteuid();
}

} // namespace Tovra::Platform

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name)
{
    if (file != INVALID_HANDLE_VALUE)
        return fail(ERROR_NOT_SUPPORTED);
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE)
        return fail(ERROR_INVALID_PARAMETER);
    const std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (size == 0)
        return fail(ERROR_INVALID_PARAMETER);
    const bool writable = protect == PAGE_READWRITE;

    if (name == nullptr || name[0] == '\0') {
        const int fd = ::memfd_create("tovra.mapping", MFD_CLOEXEC);
        if (fd < 0)
            return fail(Tovra::Platform::errorFromErrno(errno));
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            const int err = errno;
            ::close(fd);
            return fail(Tovra::Platform::errorFromErrno(err));
        }
        SetLastError(ERROR_SUCCESS);
        return Tovra::Platform::addHandle(std::make_shared<FileMappingObject>(fd, writable, std::string()));
    }

    const std::optional<std::string> objectName = Tovra::Platform::sharedMemoryObjectName(name);
    if (!objectName)
        return fail(ERROR_INVALID_NAME);
    int fd = ::shm_open(objectName->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            const int err = errno;
            ::close(fd);
            ::shm_unlink(objectName->c_str());
            return fail(Tovra::Platform::errorFromErrno(err));
        }
        SetLastError(ERROR_SUCCESS);
        return Tovra::Platform::addHandle(std::make_shared<FileMappingObject>(fd, writable, *objectName));
    }
    if (errno != EEXIST)
        return fail(Tovra::Platform::errorFromErrno(errno));
    fd = ::shm_open(objectName->c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0)
        return fail(Tovra::Platform::errorFromErrno(errno));
    HANDLE handle = Tovra::Platform::addHandle(std::make_shared<FileMappingObject>(fd, writable, std::string()));
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name)
{
    if (name == nullptr || name[0] == '\0')
        return fail(ERROR_INVALID_PARAMETER);
    const std::optional<std::string> objectName = Tovra::Platform::sharedMemoryObjectName(name);
    if (!objectName)
        return fail(ERROR_INVALID_NAME);
    const bool writable = (desiredAccess & FILE_MAP_WRITE) != 0;
    if (!writable && (desiredAccess & (FILE_MAP_READ | FILE_MAP_COPY)) == 0)
        return fail(ERROR_INVALID_PARAMETER);
    const int fd = ::shm_open(objectName->c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0)
        return fail(Tovra::Platform::errorFromErrno(errno));
    SetLastError(ERROR_SUCCESS);
    return Tovra::Platform::addHandle(std::make_shared<FileMappingObject>(fd, writable, std::string()));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    const auto object = Tovra::Platform::findHandleOf<FileMappingObject>(mapping);
    if (!object)
        return fail(ERROR_INVALID_HANDLE);
    const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !object->writable())
        return fail(ERROR_ACCESS_DENIED);
    const std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % kAllocationGranularity != 0)
        return fail(ERROR_MAPPED_ALIGNMENT);
    struct stat info {};
    if (::fstat(object->fd(), &info) != 0)
        return fail(Tovra::Platform::errorFromErrno(errno));
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (offset >= size || (bytes != 0 && bytes > size - offset))
        return fail(ERROR_ACCESS_DENIED);
    const std::size_t length = bytes != 0 ? bytes : static_cast<std::size_t>(size - offset);
    void* address = ::mmap(nullptr, length, write ? (PROT_READ | PROT_WRITE) : PROT_READ, MAP_SHARED, object->fd(),
                           static_cast<off_t>(offset));
    if (address == MAP_FAILED)
        return fail(Tovra::Platform::errorFromErrno(errno));
    {
        std::lock_guard<std::mutex> lock(viewsMutex());
        views()[address] = length;
    }
    SetLastError(ERROR_SUCCESS);
    return address;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress)
{
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(viewsMutex());
        auto it = views().find(baseAddress);
        if (it == views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        length = it->second;
        views().erase(it);
    }
    ::munmap(const_cast<void*>(baseAddress), length);
    return TRUE;
}
