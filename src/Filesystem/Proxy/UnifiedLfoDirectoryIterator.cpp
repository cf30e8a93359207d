#include "Filesystem/Proxy/UnifiedLfoDirectoryIterator.h"

#include "Filesystem/Lfo/LfoDirectoryEntry.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"
#include "Filesystem/Status/FilesystemStatus.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSourceUnit = "Filesystem/UnifiedLfoDirectoryIterator";

}

UnifiedLfoDirectoryIterator::UnifiedLfoDirectoryIterator(UnifiedLfoFilesystem* filesystem,
                                                         LfoDirectoryIteratorRef inner, PathComponents path,
                                                         std::u16string pattern)
    : mFilesystem(filesystem), mInner(std::move(inner)), mPath(std::move(path)), mPattern(std::move(pattern))
{
}

UnifiedLfoDirectoryIterator::~UnifiedLfoDirectoryIterator() = default;

LfoDirectoryIterator& UnifiedLfoDirectoryIterator::checkAttached(int line)
{
    if (!mInner)
        throwProxyClosed(mPath, FilesystemStatus::fsDirectoryClosed, kSourceUnit, line);
    return *mInner;
}

void UnifiedLfoDirectoryIterator::detach(bool)
{
    mInner.reset();
}

bool UnifiedLfoDirectoryIterator::positionAtNext()
{
    return checkAttached(__LINE__).positionAtNext();
}

std::shared_ptr<LfoDirectoryEntry> UnifiedLfoDirectoryIterator::get()
{
    auto entry = checkAttached(__LINE__).get();
    if (!entry)
        return {};
    return mFilesystem->wrapEntry(entry, combinePathComponents(mPath, splitPath(entry->getName())));
}

bool UnifiedLfoDirectoryIterator::atEnd()
{
    return checkAttached(__LINE__).atEnd();
}

void UnifiedLfoDirectoryIterator::deleteAt()
{
    checkAttached(__LINE__).deleteAt();
}

void UnifiedLfoDirectoryIterator::renameAt(const std::u16string& newName)
{
    checkAttached(__LINE__).renameAt(newName);
}

} // namespace Tovra::Filesystem
