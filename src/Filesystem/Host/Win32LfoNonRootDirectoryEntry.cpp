#include "Filesystem/Host/Win32LfoNonRootDirectoryEntry.h"

#include "Core/Trace.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/HostFiles.h"
#include "Win32/Handle.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "Win32LfoNonRootDirectoryEntry";

Utilities::DateTime dateTimeOf(const FILETIME& time)
{
    return Utilities::DateTime((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME fileTimeOf(Utilities::DateTime time)
{
    return FILETIME{static_cast<DWORD>(time.getValue()), static_cast<DWORD>(time.getValue() >> 32)};
}

} // namespace

std::shared_ptr<Win32LfoNonRootDirectoryEntry> Win32LfoNonRootDirectoryEntry::make(const std::u16string& hostPath,
                                                                                   bool required,
                                                                                   Win32FilesystemKind kind)
{
    Core::TraceScope scope(kClassName, "make");
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(hostPath.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (required || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_NO_MORE_FILES))
            throwFileOpenError(hostPath, error, __LINE__);
        return {};
    }
    FindClose(search);
    return std::make_shared<Win32LfoNonRootDirectoryEntry>(hostPath, data, kind);
}

Win32LfoNonRootDirectoryEntry::Win32LfoNonRootDirectoryEntry(std::u16string hostPath, const WIN32_FIND_DATAW& findData,
                                                             Win32FilesystemKind kind)
    : Win32LfoDirectoryEntry(kind), mHostPath(std::move(hostPath)), mFindData(findData)
{
}

Win32LfoNonRootDirectoryEntry::~Win32LfoNonRootDirectoryEntry() = default;

std::u16string Win32LfoNonRootDirectoryEntry::getName()
{
    return std::u16string(mFindData.cFileName);
}

bool Win32LfoNonRootDirectoryEntry::hasAlternateName()
{
    return mFindData.cAlternateFileName[0] != 0;
}

std::u16string Win32LfoNonRootDirectoryEntry::getAlternateName()
{
    return hasAlternateName() ? std::u16string(mFindData.cAlternateFileName) : getName();
}

std::int64_t Win32LfoNonRootDirectoryEntry::getSize()
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(mFindData.nFileSizeHigh) << 32) |
                                     mFindData.nFileSizeLow);
}

Utilities::DateTime Win32LfoNonRootDirectoryEntry::getModifiedDateTime()
{
    return dateTimeOf(mFindData.ftLastWriteTime);
}

Utilities::DateTime Win32LfoNonRootDirectoryEntry::getLastAccessedDateTime()
{
    return dateTimeOf(mFindData.ftLastAccessTime);
}

Utilities::DateTime Win32LfoNonRootDirectoryEntry::getCreationDateTime()
{
    return dateTimeOf(mFindData.ftCreationTime);
}

void Win32LfoNonRootDirectoryEntry::setModifiedDateTime(Utilities::DateTime time)
{
    setTime(TimeKind::LastWrite, time);
}

void Win32LfoNonRootDirectoryEntry::setLastAccessDateTime(Utilities::DateTime time)
{
    setTime(TimeKind::LastAccess, time);
}

void Win32LfoNonRootDirectoryEntry::setCreationDateTime(Utilities::DateTime time)
{
    setTime(TimeKind::Creation, time);
}

void Win32LfoNonRootDirectoryEntry::setTime(TimeKind which, Utilities::DateTime time)
{
    Core::TraceScope scope(kClassName, "setTime");
    const DWORD flags = isDirectory() ? (FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL) : FILE_ATTRIBUTE_NORMAL;
    Win32::Handle file(CreateFileW(mHostPath.c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file.isValid())
        throwFileOpenError(getName(), GetLastError(), __LINE__);
    const FILETIME value = fileTimeOf(time);
    const BOOL done = SetFileTime(file.get(), which == TimeKind::Creation ? &value : nullptr,
                                  which == TimeKind::LastAccess ? &value : nullptr,
                                  which == TimeKind::LastWrite ? &value : nullptr);
    if (!done)
        throwFileIoError(getName(), GetLastError(), __LINE__);
    switch (which) {
    case TimeKind::Creation: mFindData.ftCreationTime = value; break;
    case TimeKind::LastAccess: mFindData.ftLastAccessTime = value; break;
    case TimeKind::LastWrite: mFindData.ftLastWriteTime = value; break;
    }
}

} // namespace Tovra::Filesystem
