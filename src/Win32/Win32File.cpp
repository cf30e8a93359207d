#include "Win32/Win32File.h"

#include "Core/Exception.h"
#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Error.h"
#include "Platform/Process.h"
#include "Utilities/AsyncIo/AsyncIoComplete.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"
#include "Win32/AsyncIoWin32Overlapped.h"
#include "Win32/ErrorModeSetter.h"

namespace Tovra::Win32 {

namespace {

constexpr const char* kClassName = "Win32File";

void keepAlive()
{
    Corvane::CorvaneObject* service = Corvane::CorvaneMgr::getStaticHandle().getObjectByName("KeepAliveManager");
    if (auto* manager = dynamic_cast<Utilities::KeepAliveManager*>(service))
        manager->poll();
}

std::shared_ptr<Core::GenericError> win32Error(DWORD code)
{
    return std::make_shared<ErrorWin32>(code);
}

DWORD errorCodeOf(const std::shared_ptr<Core::GenericError>& error)
{
    const auto* win32 = dynamic_cast<const ErrorWin32*>(error.get());
    return win32 != nullptr ? win32->getErrorCode() : ERROR_SUCCESS;
}

std::u16string ucs2Name(const std::string& name)
{
    return ExtLib::narrowStringToUcs2(name, ExtLib::kUcs2Replacement);
}

} // namespace

Win32File::Win32File(const std::u16string& name, std::uint32_t desiredAccess, std::uint32_t shareMode,
                     SECURITY_ATTRIBUTES* security, std::uint32_t creationDisposition,
                     std::uint32_t flagsAndAttributes, HANDLE templateFile)
    : mName(name)
{
    Core::TraceScope scope(kClassName, "constructor");
    mHandle.reset(CreateFileW(name.c_str(), desiredAccess, shareMode, security, creationDisposition,
                              flagsAndAttributes | FILE_FLAG_OVERLAPPED, templateFile));
    if (!mHandle.isValid())
        throw ExtLib::XFileOpenError(TOVRA_HERE, mName, win32Error(GetLastError()));
}

Win32File::Win32File(const std::string& name, std::uint32_t desiredAccess, std::uint32_t shareMode,
                     SECURITY_ATTRIBUTES* security, std::uint32_t creationDisposition,
                     std::uint32_t flagsAndAttributes, HANDLE templateFile)
    : mName(ucs2Name(name))
{
    Core::TraceScope scope(kClassName, "constructor");
    mHandle.reset(CreateFileA(name.c_str(), desiredAccess, shareMode, security, creationDisposition,
                              flagsAndAttributes | FILE_FLAG_OVERLAPPED, templateFile));
    if (!mHandle.isValid())
        throw ExtLib::XFileOpenError(TOVRA_HERE, mName, win32Error(GetLastError()));
}

Win32File::Win32File(Opened, const std::u16string& name, HANDLE handle) : mName(name), mHandle(handle)
{
}

Win32File::~Win32File()
{
    Core::TraceScope scope(kClassName, "destructor");
}

std::shared_ptr<Win32File> Win32File::attemptOpen(const std::u16string& name, std::uint32_t desiredAccess,
                                                  std::uint32_t shareMode, SECURITY_ATTRIBUTES* security,
                                                  std::uint32_t creationDisposition,
                                                  std::uint32_t flagsAndAttributes, HANDLE templateFile)
{
    Core::TraceScope scope(kClassName, "attemptOpen");
    ErrorModeSetter quiet(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
                          SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HANDLE handle = CreateFileW(name.c_str(), desiredAccess, shareMode, security, creationDisposition,
                                flagsAndAttributes | FILE_FLAG_OVERLAPPED, templateFile);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::shared_ptr<Win32File>(new Win32File(Opened{}, name, handle));
}

std::shared_ptr<Win32File> Win32File::attemptOpen(const std::string& name, std::uint32_t desiredAccess,
                                                  std::uint32_t shareMode, SECURITY_ATTRIBUTES* security,
                                                  std::uint32_t creationDisposition,
                                                  std::uint32_t flagsAndAttributes, HANDLE templateFile)
{
    Core::TraceScope scope(kClassName, "attemptOpen");
    ErrorModeSetter quiet(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
                          SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HANDLE handle = CreateFileA(name.c_str(), desiredAccess, shareMode, security, creationDisposition,
                                flagsAndAttributes | FILE_FLAG_OVERLAPPED, templateFile);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::shared_ptr<Win32File>(new Win32File(Opened{}, ucs2Name(name), handle));
}

void Win32File::throwIoError(const Core::SourceLocation& where, const ErrorPtr& error) const
{
    throw ExtLib::XFileIoError(where, mName, error);
}

Win32File::ErrorPtr Win32File::startTransfer(bool write, std::uint64_t position, std::uint32_t count, void* buffer,
                                             AsyncIoPtr& io, std::uint32_t& done)
{
    done = 0;
    io.reset();
    if (!write && buffer == nullptr)
        return win32Error(ERROR_BAD_ARGUMENTS);
    keepAlive();
    std::shared_ptr<AsyncIoWin32Overlapped> request = overlappedPool().acquire();
    request->prepare(mHandle.get(), position);
    DWORD transferred = 0;
    const BOOL ok = write ? WriteFile(mHandle.get(), buffer, count, &transferred, request->getOverlapped())
                          : ReadFile(mHandle.get(), buffer, count, &transferred, request->getOverlapped());
    if (ok) {
        done = transferred;
        return nullptr;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING) {
        io = std::move(request);
        return nullptr;
    }
    return win32Error(code);
}

// Waits for a transfer still in flight and takes its result.
Win32File::ErrorPtr Win32File::finishTransfer(ErrorPtr error, AsyncIoPtr& io, std::uint32_t& done)
{
    if (io) {
        std::uint64_t count = 0;
        error = io->waitForResult(&count);
        done = static_cast<std::uint32_t>(count);
        io.reset();
    }
    return error;
}

std::uint32_t Win32File::read(std::uint32_t count, void* buffer)
{
    Core::TraceScope scope(kClassName, "read");
    keepAlive();
    std::uint32_t bytesRead = 0;
    ErrorPtr error = readNoThrow(count, buffer, bytesRead);
    if (error)
        throwIoError(TOVRA_HERE, error);
    return bytesRead;
}

Win32File::ErrorPtr Win32File::readNoThrow(std::uint32_t count, void* buffer, std::uint32_t& bytesRead)
{
    Core::TraceScope scope(kClassName, "readNoThrow");
    AsyncIoPtr io;
    ErrorPtr error = finishTransfer(
        startTransfer(false, static_cast<std::uint64_t>(mPosition), count, buffer, io, bytesRead), io, bytesRead);
    if (!error) {
        mPosition += bytesRead;
        return nullptr;
    }
    if (errorCodeOf(error) == ERROR_HANDLE_EOF) {
        bytesRead = 0;
        return nullptr;
    }
    return error;
}

std::uint32_t Win32File::write(std::uint32_t count, const void* buffer)
{
    Core::TraceScope scope(kClassName, "write");
    keepAlive();
    std::uint32_t bytesWritten = 0;
    ErrorPtr error = writeNoThrow(count, buffer, bytesWritten);
    if (error)
        throwIoError(TOVRA_HERE, error);
    return bytesWritten;
}

Win32File::ErrorPtr Win32File::writeNoThrow(std::uint32_t count, const void* buffer, std::uint32_t& bytesWritten)
{
    Core::TraceScope scope(kClassName, "writeNoThrow");
    keepAlive();
    bytesWritten = 0;
    if (count == 0)
        return nullptr;
    AsyncIoPtr io;
    ErrorPtr error = finishTransfer(startTransfer(true, static_cast<std::uint64_t>(mPosition), count,
                                                  const_cast<void*>(buffer), io, bytesWritten),
                                    io, bytesWritten);
    if (!error)
        mPosition += bytesWritten;
    return error;
}

std::int64_t Win32File::seek(std::int64_t offset, std::int32_t origin)
{
    Core::TraceScope scope(kClassName, "seek");
    std::int64_t position = 0;
    ErrorPtr error = seekNoThrow(offset, origin, position);
    if (error)
        throwIoError(TOVRA_HERE, error);
    return position;
}

Win32File::ErrorPtr Win32File::seekNoThrow(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition)
{
    Core::TraceScope scope(kClassName, "seekNoThrow");
    std::int64_t base = mPosition;
    if (origin == 0)
        base = 0;
    else if (origin == 2)
        base = static_cast<std::int64_t>(getLength());
    // Computed without overflow: a sum beyond the range is refused.
    if ((offset < 0 && base < INT64_MIN - offset) || (offset > 0 && base > INT64_MAX - offset))
        return win32Error(offset < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    const std::int64_t target = base + offset;
    if (target < 0)
        return win32Error(ERROR_NEGATIVE_SEEK);
    mPosition = target;
    newPosition = target;
    return nullptr;
}

std::uint64_t Win32File::getLength()
{
    Core::TraceScope scope(kClassName, "getLength");
    SetLastError(ERROR_SUCCESS);
    DWORD high = 0;
    const DWORD low = GetFileSize(mHandle.get(), &high);
    const DWORD code = GetLastError();
    if (code != ERROR_SUCCESS)
        throwIoError(TOVRA_HERE, win32Error(code));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

void Win32File::flushBuffers()
{
    Core::TraceScope scope(kClassName, "flushBuffers");
    if (!FlushFileBuffers(mHandle.get()))
        throwIoError(TOVRA_HERE, win32Error(GetLastError()));
}

void Win32File::setEndOfFile()
{
    Core::TraceScope scope(kClassName, "setEndOfFile");
    LONG high = static_cast<LONG>(static_cast<std::uint64_t>(mPosition) >> 32);
    SetLastError(ERROR_SUCCESS);
    SetFilePointer(mHandle.get(), static_cast<LONG>(static_cast<std::uint32_t>(mPosition)), &high, FILE_BEGIN);
    const DWORD code = GetLastError();
    if (code != ERROR_SUCCESS)
        throwIoError(TOVRA_HERE, win32Error(code));
    if (!SetEndOfFile(mHandle.get()))
        throwIoError(TOVRA_HERE, win32Error(GetLastError()));
}

Win32File::AsyncIoPtr Win32File::wrap(const ErrorPtr& error, AsyncIoPtr io, std::uint32_t done)
{
    if (io)
        return io;
    std::shared_ptr<Utilities::AsyncIoComplete> complete = completionPool().acquire();
    complete->setResult(error, done);
    return complete;
}

Win32File::AsyncIoPtr Win32File::asyncRead(std::uint64_t position, std::uint32_t count, void* buffer)
{
    Core::TraceScope scope(kClassName, "asyncRead");
    keepAlive();
    AsyncIoPtr io;
    std::uint32_t done = 0;
    ErrorPtr error = startTransfer(false, position, count, buffer, io, done);
    return wrap(error, std::move(io), done);
}

Win32File::AsyncIoPtr Win32File::asyncWrite(std::uint64_t position, std::uint32_t count, const void* buffer)
{
    Core::TraceScope scope(kClassName, "asyncWrite");
    keepAlive();
    AsyncIoPtr io;
    std::uint32_t done = 0;
    ErrorPtr error = startTransfer(true, position, count, const_cast<void*>(buffer), io, done);
    return wrap(error, std::move(io), done);
}

Win32File::ErrorPtr Win32File::asyncInternalDeviceIoControl(std::uint32_t controlCode, void* inBuffer,
                                                            std::uint32_t inLength, void* outBuffer,
                                                            std::uint32_t outLength, AsyncIoPtr& io,
                                                            std::uint32_t& bytesReturned)
{
    Core::TraceScope scope(kClassName, "asyncInternalDeviceIoControl");
    io.reset();
    bytesReturned = 0;
    std::shared_ptr<AsyncIoWin32Overlapped> request = overlappedPool().acquire();
    request->prepare(mHandle.get(), 0);
    DWORD returned = 0;
    if (DeviceIoControl(mHandle.get(), controlCode, inBuffer, inLength, outBuffer, outLength, &returned,
                        request->getOverlapped())) {
        bytesReturned = returned;
        return nullptr;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING) {
        io = std::move(request);
        return nullptr;
    }
    return win32Error(code);
}

Win32File::AsyncIoPtr Win32File::asyncDeviceIoControl(std::uint32_t controlCode, void* inBuffer,
                                                      std::uint32_t inLength, void* outBuffer,
                                                      std::uint32_t outLength)
{
    Core::TraceScope scope(kClassName, "asyncDeviceIoControl");
    AsyncIoPtr io;
    std::uint32_t done = 0;
    ErrorPtr error = asyncInternalDeviceIoControl(controlCode, inBuffer, inLength, outBuffer, outLength, io, done);
    return wrap(error, std::move(io), done);
}

Win32File::ErrorPtr Win32File::deviceIoControlNoThrow(std::uint32_t controlCode, void* inBuffer,
                                                      std::uint32_t inLength, void* outBuffer,
                                                      std::uint32_t outLength, std::uint32_t& bytesReturned)
{
    Core::TraceScope scope(kClassName, "deviceIoControlNoThrow");
    keepAlive();
    AsyncIoPtr io;
    ErrorPtr error =
        asyncInternalDeviceIoControl(controlCode, inBuffer, inLength, outBuffer, outLength, io, bytesReturned);
    return finishTransfer(error, io, bytesReturned);
}

bool Win32File::deviceIsWriteProtected()
{
    Core::TraceScope scope(kClassName, "deviceIsWriteProtected");
    AsyncIoPtr io;
    std::uint32_t returned = 0;
    ErrorPtr error = asyncInternalDeviceIoControl(IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, io, returned);
    error = finishTransfer(error, io, returned);
    return error != nullptr;
}

} // namespace Tovra::Win32
