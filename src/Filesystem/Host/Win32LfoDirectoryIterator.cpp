#include "Filesystem/Host/Win32LfoDirectoryIterator.h"

#include "Core/Trace.h"
#include "Filesystem/Host/Win32LfoNonRootDirectoryEntry.h"
#include "Platform/Error.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "Win32LfoDirectoryIterator";

}

std::shared_ptr<Win32LfoDirectoryIterator> Win32LfoDirectoryIterator::make(const std::u16string& directoryPrefix,
                                                                           const std::u16string& pattern,
                                                                           Win32FilesystemKind kind)
{
    Core::TraceScope scope(kClassName, "make");
    const std::u16string searchPath = directoryPrefix + pattern;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(searchPath.c_str(), &data);
    bool atEnd = false;
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_NO_MORE_FILES)
            throwFileOpenError(searchPath, error, __LINE__);
        atEnd = true;
    }
    std::shared_ptr<Win32LfoDirectoryIterator> iterator(
        new Win32LfoDirectoryIterator(directoryPrefix, search, data, searchPath, atEnd, kind));
    if (!iterator->mAtEnd)
        iterator->skipCurrentAndParentEntries();
    return iterator;
}

Win32LfoDirectoryIterator::Win32LfoDirectoryIterator(std::u16string prefix, HANDLE search,
                                                     const WIN32_FIND_DATAW& findData, std::u16string searchPath,
                                                     bool atEnd, Win32FilesystemKind kind)
    : mPrefix(std::move(prefix)), mSearch(search), mFindData(findData), mSearchPath(std::move(searchPath)),
      mAtEnd(atEnd), mKind(kind)
{
}

Win32LfoDirectoryIterator::~Win32LfoDirectoryIterator()
{
    if (mSearch != INVALID_HANDLE_VALUE)
        FindClose(mSearch);
}

std::u16string Win32LfoDirectoryIterator::currentName() const
{
    return std::u16string(mFindData.cFileName);
}

bool Win32LfoDirectoryIterator::internalPositionAtNext()
{
    mAtEnd = !FindNextFileW(mSearch, &mFindData);
    if (mAtEnd && GetLastError() != ERROR_NO_MORE_FILES)
        throwFileOpenError(mSearchPath, GetLastError(), __LINE__);
    return !mAtEnd;
}

bool Win32LfoDirectoryIterator::skipCurrentAndParentEntries()
{
    while (currentName() == u"." || currentName() == u"..") {
        if (!internalPositionAtNext())
            return false;
    }
    return true;
}

bool Win32LfoDirectoryIterator::positionAtNext()
{
    if (internalPositionAtNext())
        skipCurrentAndParentEntries();
    return !mAtEnd;
}

std::shared_ptr<LfoDirectoryEntry> Win32LfoDirectoryIterator::get()
{
    return std::make_shared<Win32LfoNonRootDirectoryEntry>(mPrefix + currentName(), mFindData, mKind);
}

void Win32LfoDirectoryIterator::deleteAt()
{
    const std::u16string path = mPrefix + currentName();
    if ((mFindData.dwFileAttributes & 0x10) != 0)
        removeDirectoryOrThrow(path);
    else
        deleteFileOrThrow(path);
}

void Win32LfoDirectoryIterator::renameAt(const std::u16string& newName)
{
    moveFileOrThrow(mPrefix + currentName(), mPrefix + newName);
}

} // namespace Tovra::Filesystem
