// A file or device handle of the Windows file interface, always opened for
// overlapped I/O. The object keeps its own position; every transfer is one
// overlapped request on a pooled AsyncIoWin32Overlapped.
#pragma once

#include "Platform/File.h"
#include "Win32/Handle.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Core {
class GenericError;
struct SourceLocation;
}
namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Win32 {

class Win32File {
public:
    using ErrorPtr = std::shared_ptr<Core::GenericError>;
    using AsyncIoPtr = std::shared_ptr<Utilities::AsyncIo>;

    // FILE_FLAG_OVERLAPPED is always added to the flags. Throws
    // XFileOpenError with an ErrorWin32 when the open fails.
    Win32File(const std::u16string& name, std::uint32_t desiredAccess, std::uint32_t shareMode,
              SECURITY_ATTRIBUTES* security, std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
              HANDLE templateFile);
    Win32File(const std::string& name, std::uint32_t desiredAccess, std::uint32_t shareMode,
              SECURITY_ATTRIBUTES* security, std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
              HANDLE templateFile);
    // Closes the handle; requests must have finished.
    ~Win32File();
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    // Empty when the open fails; shows no system error box.
    static std::shared_ptr<Win32File> attemptOpen(const std::u16string& name, std::uint32_t desiredAccess,
                                                  std::uint32_t shareMode, SECURITY_ATTRIBUTES* security,
                                                  std::uint32_t creationDisposition,
                                                  std::uint32_t flagsAndAttributes, HANDLE templateFile);
    static std::shared_ptr<Win32File> attemptOpen(const std::string& name, std::uint32_t desiredAccess,
                                                  std::uint32_t shareMode, SECURITY_ATTRIBUTES* security,
                                                  std::uint32_t creationDisposition,
                                                  std::uint32_t flagsAndAttributes, HANDLE templateFile);

    // At the position, which advances by the bytes moved. End of file is no
    // failure (0 bytes). The throwing forms raise XFileIoError.
    std::uint32_t read(std::uint32_t count, void* buffer);
    ErrorPtr readNoThrow(std::uint32_t count, void* buffer, std::uint32_t& bytesRead);
    std::uint32_t write(std::uint32_t count, const void* buffer);
    ErrorPtr writeNoThrow(std::uint32_t count, const void* buffer, std::uint32_t& bytesWritten);

    // Origin 0 from the start, 2 from the end (getLength, which throws even
    // under seekNoThrow), anything else from the position. A negative result
    // fails with ERROR_NEGATIVE_SEEK and keeps the position.
    std::int64_t seek(std::int64_t offset, std::int32_t origin);
    ErrorPtr seekNoThrow(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition);
    std::int64_t tell() const noexcept { return mPosition; }
    // The file's size (files only: devices answer through device controls).
    std::uint64_t getLength();
    // Cuts or extends the file at the position; the position stays.
    void setEndOfFile();
    // The file's written data reaches the medium (FlushFileBuffers).
    void flushBuffers();

    // Started at the given position (the object's position is left alone);
    // a request that finished at once comes back as an AsyncIoComplete.
    AsyncIoPtr asyncRead(std::uint64_t position, std::uint32_t count, void* buffer);
    AsyncIoPtr asyncWrite(std::uint64_t position, std::uint32_t count, const void* buffer);
    AsyncIoPtr asyncDeviceIoControl(std::uint32_t controlCode, void* inBuffer, std::uint32_t inLength,
                                    void* outBuffer, std::uint32_t outLength);
    // io receives the request when it is in flight, else stays empty.
    ErrorPtr asyncInternalDeviceIoControl(std::uint32_t controlCode, void* inBuffer, std::uint32_t inLength,
                                          void* outBuffer, std::uint32_t outLength, AsyncIoPtr& io,
                                          std::uint32_t& bytesReturned);
    ErrorPtr deviceIoControlNoThrow(std::uint32_t controlCode, void* inBuffer, std::uint32_t inLength,
                                    void* outBuffer, std::uint32_t outLength, std::uint32_t& bytesReturned);
    // True when IOCTL_DISK_IS_WRITABLE fails for any reason.
    bool deviceIsWriteProtected();

    const std::u16string& getName() const noexcept { return mName; }
    HANDLE getHandle() const noexcept { return mHandle.get(); }

private:
    struct Opened {};
    Win32File(Opened, const std::u16string& name, HANDLE handle);

    ErrorPtr startTransfer(bool write, std::uint64_t position, std::uint32_t count, void* buffer,
                           AsyncIoPtr& io, std::uint32_t& done);
    ErrorPtr finishTransfer(ErrorPtr error, AsyncIoPtr& io, std::uint32_t& done);
    AsyncIoPtr wrap(const ErrorPtr& error, AsyncIoPtr io, std::uint32_t done);
    [[noreturn]] void throwIoError(const Core::SourceLocation& where, const ErrorPtr& error) const;

    std::u16string mName;
    Handle mHandle;
    std::int64_t mPosition = 0;
};

} // namespace Tovra::Win32
