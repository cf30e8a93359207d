#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"

#include "Core/ExtLib/FileError.h"
#include "Filesystem/Proxy/UnifiedLfoDirectoryEntry.h"
#include "Filesystem/Proxy/UnifiedLfoDirectoryIterator.h"
#include "Filesystem/Proxy/UnifiedLfoStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Status/ErrorFilesystemError.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSourceUnit = "Filesystem/UnifiedLfoFilesystem";

template <class T>
void purgeExpired(std::vector<std::weak_ptr<T>>& list)
{
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::weak_ptr<T>& w) { return w.expired(); }),
               list.end());
}

} // namespace

void throwProxyClosed(const PathComponents& path, std::int32_t code, const char* sourceUnit, int line)
{
    throw ExtLib::XFileIoError(Core::SourceLocation(sourceUnit, line), path.empty() ? std::u16string() : joinPath(path),
                               std::make_shared<ErrorFilesystemError>(FilesystemStatus(code)));
}

UnifiedLfoFilesystem::UnifiedLfoFilesystem(FilesystemDescriptor descriptor, LfoFilesystemRef inner, bool native,
                                           bool readOnly)
    : mDescriptor(std::move(descriptor)), mInner(std::move(inner)), mNative(native), mReadOnly(readOnly)
{
}

UnifiedLfoFilesystem::~UnifiedLfoFilesystem()
{
    detach(false);
}

LfoFilesystem& UnifiedLfoFilesystem::checkAttached(int line)
{
    if (!mInner)
        throwProxyClosed({}, FilesystemStatus::fsUnmounted, kSourceUnit, line);
    return *mInner;
}

void UnifiedLfoFilesystem::purge()
{
    purgeExpired(mEntries);
    purgeExpired(mIterators);
    purgeExpired(mStreams);
}

void UnifiedLfoFilesystem::detach(bool keepState)
{
    for (const auto& weak : mEntries)
        if (auto entry = weak.lock())
            entry->detach(keepState);
    for (const auto& weak : mIterators)
        if (auto iterator = weak.lock())
            iterator->detach(keepState);
    for (const auto& weak : mStreams)
        if (auto stream = weak.lock())
            stream->detach(keepState);
    mInner.reset();
}

void UnifiedLfoFilesystem::reattach(LfoFilesystemRef inner, bool native)
{
    mInner = std::move(inner);
    mNative = native;
    for (const auto& weak : mEntries)
        if (auto entry = weak.lock())
            entry->reattach(mInner);
    for (const auto& weak : mStreams)
        if (auto stream = weak.lock())
            stream->reattach(mInner);
}

LfoDirectoryEntryRef UnifiedLfoFilesystem::wrapEntry(LfoDirectoryEntryRef inner, const PathComponents& path)
{
    purge();
    if (!inner)
        return {};
    auto wrapper = std::make_shared<UnifiedLfoDirectoryEntry>(this, std::move(inner), path);
    mEntries.push_back(wrapper);
    return wrapper;
}

LfoDirectoryIteratorRef UnifiedLfoFilesystem::wrapIterator(LfoDirectoryIteratorRef inner, const PathComponents& path,
                                                           const std::u16string& pattern)
{
    purge();
    if (!inner)
        return {};
    auto wrapper = std::make_shared<UnifiedLfoDirectoryIterator>(this, std::move(inner), path, pattern);
    mIterators.push_back(wrapper);
    return wrapper;
}

LfoStreamRef UnifiedLfoFilesystem::wrapStream(LfoStreamRef inner, const PathComponents& path, int mode, int share,
                                              std::uint64_t flags)
{
    purge();
    if (!inner)
        return {};
    auto wrapper = std::make_shared<UnifiedLfoStream>(std::move(inner), path, mode, share, flags);
    mStreams.push_back(wrapper);
    return wrapper;
}

bool UnifiedLfoFilesystem::resize(std::int64_t newSize)
{
    return checkAttached(__LINE__).resize(newSize);
}

std::u16string UnifiedLfoFilesystem::getVolumeName()
{
    return checkAttached(__LINE__).getVolumeName();
}

LfoDirectoryEntryRef UnifiedLfoFilesystem::getRootDirectory()
{
    return wrapEntry(checkAttached(__LINE__).getRootDirectory(), {});
}

LfoDirectoryEntryRef UnifiedLfoFilesystem::getDirectoryEntry(const PathComponents& path)
{
    return wrapEntry(checkAttached(__LINE__).getDirectoryEntry(path), path);
}

LfoDirectoryEntryRef UnifiedLfoFilesystem::findDirectoryEntry(const PathComponents& path)
{
    return wrapEntry(checkAttached(__LINE__).findDirectoryEntry(path), path);
}

LfoStreamRef UnifiedLfoFilesystem::openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                                            std::uint64_t flags)
{
    return wrapStream(checkAttached(__LINE__).openFile(path, mode, id, share, flags), path, mode, share, flags);
}

LfoStreamRef UnifiedLfoFilesystem::openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int share,
                                                   std::uint64_t flags)
{
    return wrapStream(checkAttached(__LINE__).openFileIfFound(path, mode, id, share, flags), path, mode, share,
                      flags | lfoIfFound);
}

LfoDirectoryEntryRef UnifiedLfoFilesystem::createDirectory(const PathComponents& path, std::uint32_t attribute)
{
    return wrapEntry(checkAttached(__LINE__).createDirectory(path, attribute), path);
}

void UnifiedLfoFilesystem::remove(const PathComponents& path)
{
    checkAttached(__LINE__).remove(path);
}

bool UnifiedLfoFilesystem::isCaseSensitive()
{
    return checkAttached(__LINE__).isCaseSensitive();
}

bool UnifiedLfoFilesystem::supportsNoNativeBuffering()
{
    return checkAttached(__LINE__).supportsNoNativeBuffering();
}

bool UnifiedLfoFilesystem::prefersNoNativeBuffering()
{
    return checkAttached(__LINE__).prefersNoNativeBuffering();
}

std::uint64_t UnifiedLfoFilesystem::getNoNativeBufferingBufferSize()
{
    return checkAttached(__LINE__).getNoNativeBufferingBufferSize();
}

bool UnifiedLfoFilesystem::hasPreferredAlignment()
{
    return checkAttached(__LINE__).hasPreferredAlignment();
}

std::uint64_t UnifiedLfoFilesystem::getPreferredAlignment()
{
    return checkAttached(__LINE__).getPreferredAlignment();
}

std::uint64_t UnifiedLfoFilesystem::getAllocationUnit()
{
    return checkAttached(__LINE__).getAllocationUnit();
}

bool UnifiedLfoFilesystem::canPreextend()
{
    return checkAttached(__LINE__).canPreextend();
}

bool UnifiedLfoFilesystem::isNtfs()
{
    return checkAttached(__LINE__).isNtfs();
}

bool UnifiedLfoFilesystem::supportsHardLinks()
{
    return checkAttached(__LINE__).supportsHardLinks();
}

bool UnifiedLfoFilesystem::supportsLongFileNames()
{
    return checkAttached(__LINE__).supportsLongFileNames();
}

bool UnifiedLfoFilesystem::isSeekable()
{
    return checkAttached(__LINE__).isSeekable();
}

std::int64_t UnifiedLfoFilesystem::getMaximumFileSize()
{
    return checkAttached(__LINE__).getMaximumFileSize();
}

std::int64_t UnifiedLfoFilesystem::getTotalBytes()
{
    return checkAttached(__LINE__).getTotalBytes();
}

std::int64_t UnifiedLfoFilesystem::getFreeBytes()
{
    return checkAttached(__LINE__).getFreeBytes();
}

ResizeLimits UnifiedLfoFilesystem::getResizeLimits()
{
    return checkAttached(__LINE__).getResizeLimits();
}

bool UnifiedLfoFilesystem::canResize(std::int64_t newSize)
{
    return checkAttached(__LINE__).canResize(newSize);
}

void UnifiedLfoFilesystem::flush()
{
    checkAttached(__LINE__).flush();
}

bool UnifiedLfoFilesystem::promoteReadOnlyToReadWrite()
{
    const bool promoted = checkAttached(__LINE__).promoteReadOnlyToReadWrite();
    if (promoted)
        mReadOnly = false;
    return promoted;
}

LfoFilesystemDefragRef UnifiedLfoFilesystem::getDefragger()
{
    return checkAttached(__LINE__).getDefragger();
}

void UnifiedLfoFilesystem::getResizeExtents(std::int64_t newSize, std::vector<ResizeExtent>& extents)
{
    checkAttached(__LINE__).getResizeExtents(newSize, extents);
}

bool UnifiedLfoFilesystem::updateBackupBootSector()
{
    return checkAttached(__LINE__).updateBackupBootSector();
}

void UnifiedLfoFilesystem::setPartitionOffset(const Utilities::PropertySet& volumeProperties)
{
    checkAttached(__LINE__).setPartitionOffset(volumeProperties);
}

} // namespace Tovra::Filesystem
