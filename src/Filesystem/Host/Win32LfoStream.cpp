#include "Filesystem/Host/Win32LfoStream.h"

#include "Core/Trace.h"
#include "Filesystem/Host/Win32HostFiles.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Platform/Error.h"
#include "Platform/HostFiles.h"
#include "Platform/Thread.h"
#include "Win32/Win32File.h"

#include <limits>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "Win32LfoStream";

struct OpenParameters {
    std::uint32_t access = 0;
    std::uint32_t share = 0;
    std::uint32_t disposition = 0;
    std::uint32_t flags = 0;
};

bool openParameters(const std::u16string& path, int mode, int share, std::uint64_t flags, OpenParameters& out)
{
    static constexpr struct {
        std::uint32_t access;
        std::uint32_t disposition;
    } kModes[] = {
        {GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS},
        {GENERIC_WRITE, CREATE_ALWAYS},
        {GENERIC_READ | GENERIC_WRITE, CREATE_NEW},
        {GENERIC_WRITE, CREATE_NEW},
        {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
        {GENERIC_WRITE, OPEN_ALWAYS},
        {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
        {GENERIC_WRITE, OPEN_EXISTING},
        {GENERIC_READ, OPEN_EXISTING},
    };
    if (mode < 0 || mode > lfoAttributesOnly)
        return false;
    if (mode == lfoAttributesOnly) {
        const std::uint32_t attributes = getFileAttributes(path);
        out.access = (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0)
                         ? GENERIC_READ
                         : FILE_READ_ATTRIBUTES;
        out.disposition = OPEN_EXISTING;
    } else {
        out.access = kModes[mode].access;
        out.disposition = kModes[mode].disposition;
    }
    switch (share) {
    case lfoShareAutomatic:
        out.share = (out.access & GENERIC_WRITE) == 0 ? FILE_SHARE_READ : 0;
        break;
    case lfoShareRead:
        out.share = FILE_SHARE_READ;
        break;
    default:
        out.share = 0;
        break;
    }
    if (mode == lfoAttributesOnly) {
        out.share |= FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        out.flags = FILE_FLAG_BACKUP_SEMANTICS;
    } else {
        out.flags = FILE_ATTRIBUTE_NORMAL;
        if ((flags & lfoNoNativeBuffering) != 0)
            out.flags |= FILE_FLAG_OVERLAPPED;
        if ((flags & lfoSequentialAccess) != 0)
            out.flags |= FILE_FLAG_SEQUENTIAL_SCAN;
        if ((flags & lfoDirectTransfers) != 0 && (out.access & GENERIC_WRITE) == 0)
            out.flags |= FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED;
    }
    return true;
}

std::uint32_t clampCount(std::int64_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

std::shared_ptr<Win32LfoStream> Win32LfoStream::make(const std::u16string& path, const std::u16string& name, int mode,
                                                     int share, std::uint64_t flags, bool required)
{
    Core::TraceScope scope(kClassName, "make");
    OpenParameters open;
    if (!openParameters(path, mode, share, flags, open)) {
        if ((flags & lfoIfFound) != 0)
            return {};
        throwFileOpenError(path, ERROR_INVALID_PARAMETER, __LINE__);
    }
    auto file =
        Win32::Win32File::attemptOpen(path, open.access, open.share, nullptr, open.disposition, open.flags, nullptr);
    if (!file && GetLastError() == ERROR_SHARING_VIOLATION) {
        Sleep(5);
        file = Win32::Win32File::attemptOpen(path, open.access, open.share, nullptr, open.disposition, open.flags,
                                             nullptr);
    }
    if (!file) {
        const std::uint32_t error = GetLastError();
        if ((flags & lfoIfFound) != 0)
            return {};
        if (required || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND))
            throwFileOpenError(path, error, __LINE__);
        return {};
    }
    return std::make_shared<Win32LfoStream>(std::move(file), name, path);
}

Win32LfoStream::Win32LfoStream(std::shared_ptr<Win32::Win32File> file, std::u16string name, std::u16string path)
    : mFile(std::move(file)), mName(std::move(name)), mPath(std::move(path))
{
}

Win32LfoStream::~Win32LfoStream() = default;

std::int64_t Win32LfoStream::getPos()
{
    return mFile->tell();
}

void Win32LfoStream::setPos(std::int64_t position)
{
    mFile->seek(position, 0);
}

std::int64_t Win32LfoStream::read(void* buffer, std::int64_t count)
{
    return mFile->read(clampCount(count), buffer);
}

std::int64_t Win32LfoStream::write(const void* buffer, std::int64_t count)
{
    return mFile->write(clampCount(count), buffer);
}

bool Win32LfoStream::isEof()
{
    return getLength() == getPos();
}

std::int64_t Win32LfoStream::getLength()
{
    return static_cast<std::int64_t>(mFile->getLength());
}

void Win32LfoStream::setLength()
{
    mFile->setEndOfFile();
}

void Win32LfoStream::flushToMedium()
{
    mFile->flushBuffers();
    const std::size_t cut = mPath.find_last_of(u"\\/");
    if (cut == std::u16string::npos)
        return;
    std::u16string folder = mPath.substr(0, cut);
    if (folder.empty() || folder.back() == u':')
        folder += mPath[cut];
    auto directory = Win32::Win32File::attemptOpen(folder, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory)
        directory->flushBuffers();
}

void Win32LfoStream::setAllocatedLength(std::int64_t)
{
    mFile->setEndOfFile();
}

std::shared_ptr<Utilities::AsyncIo> Win32LfoStream::asyncRead(std::int64_t position, std::uint32_t count, void* buffer)
{
    return mFile->asyncRead(static_cast<std::uint64_t>(position), count, buffer);
}

std::shared_ptr<Utilities::AsyncIo> Win32LfoStream::asyncWrite(std::int64_t position, std::uint32_t count,
                                                               const void* buffer)
{
    return mFile->asyncWrite(static_cast<std::uint64_t>(position), count, buffer);
}

} // namespace Tovra::Filesystem
