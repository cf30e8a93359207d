#include "Filesystem/Proxy/UnifiedLfoDirectoryEntry.h"

#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"
#include "Filesystem/Status/FilesystemStatus.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSourceUnit = "Filesystem/UnifiedLfoDirectoryEntry";

// What the back-end knows of an entry: the proxy's own entries give the
// back-end's entry they forward to.
LfoDirectoryEntryRef backEndEntry(const LfoDirectoryEntryRef& entry)
{
    const auto* proxy = dynamic_cast<const UnifiedLfoDirectoryEntry*>(entry.get());
    if (proxy == nullptr)
        return entry;
    if (!proxy->getInner())
        throwProxyClosed(proxy->getPath(), FilesystemStatus::fsDirectoryClosed, kSourceUnit, __LINE__);
    return proxy->getInner();
}

} // namespace

UnifiedLfoDirectoryEntry::UnifiedLfoDirectoryEntry(UnifiedLfoFilesystem* filesystem, LfoDirectoryEntryRef inner,
                                                   PathComponents path)
    : mFilesystem(filesystem), mInner(std::move(inner)), mPath(std::move(path))
{
}

UnifiedLfoDirectoryEntry::~UnifiedLfoDirectoryEntry() = default;

LfoDirectoryEntry& UnifiedLfoDirectoryEntry::checkAttached(int line)
{
    if (!mInner)
        throwProxyClosed(mPath, FilesystemStatus::fsDirectoryClosed, kSourceUnit, line);
    return *mInner;
}

PathComponents UnifiedLfoDirectoryEntry::childPath(const std::u16string& name) const
{
    return combinePathComponents(mPath, splitPath(name));
}

void UnifiedLfoDirectoryEntry::detach(bool)
{
    mInner.reset();
}

void UnifiedLfoDirectoryEntry::reattach(const LfoFilesystemRef& filesystem)
{
    mInner.reset();
    mInner = filesystem->getDirectoryEntry(mPath);
}

std::u16string UnifiedLfoDirectoryEntry::getName()
{
    return checkAttached(__LINE__).getName();
}

bool UnifiedLfoDirectoryEntry::hasAlternateName()
{
    return checkAttached(__LINE__).hasAlternateName();
}

std::u16string UnifiedLfoDirectoryEntry::getAlternateName()
{
    return checkAttached(__LINE__).getAlternateName();
}

std::u16string UnifiedLfoDirectoryEntry::getAuxiliaryName()
{
    return checkAttached(__LINE__).getAuxiliaryName();
}

std::int64_t UnifiedLfoDirectoryEntry::getSize()
{
    return checkAttached(__LINE__).getSize();
}

Utilities::DateTime UnifiedLfoDirectoryEntry::getModifiedDateTime()
{
    return checkAttached(__LINE__).getModifiedDateTime();
}

Utilities::DateTime UnifiedLfoDirectoryEntry::getLastAccessedDateTime()
{
    return checkAttached(__LINE__).getLastAccessedDateTime();
}

Utilities::DateTime UnifiedLfoDirectoryEntry::getCreationDateTime()
{
    return checkAttached(__LINE__).getCreationDateTime();
}

std::uint64_t UnifiedLfoDirectoryEntry::getId()
{
    return checkAttached(__LINE__).getId();
}

std::uint32_t UnifiedLfoDirectoryEntry::getNumberOfHardLinks()
{
    return checkAttached(__LINE__).getNumberOfHardLinks();
}

bool UnifiedLfoDirectoryEntry::isHidden()
{
    return checkAttached(__LINE__).isHidden();
}

bool UnifiedLfoDirectoryEntry::isSystem()
{
    return checkAttached(__LINE__).isSystem();
}

bool UnifiedLfoDirectoryEntry::isReadable()
{
    return checkAttached(__LINE__).isReadable();
}

bool UnifiedLfoDirectoryEntry::isWritable()
{
    return checkAttached(__LINE__).isWritable();
}

bool UnifiedLfoDirectoryEntry::isExecutable()
{
    return checkAttached(__LINE__).isExecutable();
}

bool UnifiedLfoDirectoryEntry::isArchive()
{
    return checkAttached(__LINE__).isArchive();
}

bool UnifiedLfoDirectoryEntry::isFile()
{
    return checkAttached(__LINE__).isFile();
}

bool UnifiedLfoDirectoryEntry::isDirectory()
{
    return checkAttached(__LINE__).isDirectory();
}

bool UnifiedLfoDirectoryEntry::isSymbolicLink()
{
    return checkAttached(__LINE__).isSymbolicLink();
}

bool UnifiedLfoDirectoryEntry::isPipe()
{
    return checkAttached(__LINE__).isPipe();
}

bool UnifiedLfoDirectoryEntry::isCharDevice()
{
    return checkAttached(__LINE__).isCharDevice();
}

bool UnifiedLfoDirectoryEntry::isBlockDevice()
{
    return checkAttached(__LINE__).isBlockDevice();
}

bool UnifiedLfoDirectoryEntry::isSocket()
{
    return checkAttached(__LINE__).isSocket();
}

void UnifiedLfoDirectoryEntry::setHidden(bool value)
{
    checkAttached(__LINE__).setHidden(value);
}

void UnifiedLfoDirectoryEntry::setSystem(bool value)
{
    checkAttached(__LINE__).setSystem(value);
}

void UnifiedLfoDirectoryEntry::setReadable(bool value)
{
    checkAttached(__LINE__).setReadable(value);
}

void UnifiedLfoDirectoryEntry::setWritable(bool value)
{
    checkAttached(__LINE__).setWritable(value);
}

void UnifiedLfoDirectoryEntry::setExecutable(bool value)
{
    checkAttached(__LINE__).setExecutable(value);
}

void UnifiedLfoDirectoryEntry::setArchive(bool value)
{
    checkAttached(__LINE__).setArchive(value);
}

void UnifiedLfoDirectoryEntry::setModifiedDateTime(Utilities::DateTime time)
{
    checkAttached(__LINE__).setModifiedDateTime(time);
}

void UnifiedLfoDirectoryEntry::setLastAccessDateTime(Utilities::DateTime time)
{
    checkAttached(__LINE__).setLastAccessDateTime(time);
}

void UnifiedLfoDirectoryEntry::setCreationDateTime(Utilities::DateTime time)
{
    checkAttached(__LINE__).setCreationDateTime(time);
}

bool UnifiedLfoDirectoryEntry::getSecurityDescriptor(std::vector<std::uint8_t>& descriptor)
{
    return checkAttached(__LINE__).getSecurityDescriptor(descriptor);
}

bool UnifiedLfoDirectoryEntry::setSecurityDescriptor(const std::vector<std::uint8_t>& descriptor)
{
    return checkAttached(__LINE__).setSecurityDescriptor(descriptor);
}

bool UnifiedLfoDirectoryEntry::hasStream(const StreamId& id)
{
    return checkAttached(__LINE__).hasStream(id);
}

std::uint32_t UnifiedLfoDirectoryEntry::getStreamCount()
{
    return checkAttached(__LINE__).getStreamCount();
}

StreamId UnifiedLfoDirectoryEntry::getStreamIdByIndex(std::uint32_t index)
{
    return checkAttached(__LINE__).getStreamIdByIndex(index);
}

void UnifiedLfoDirectoryEntry::deleteStream(const StreamId& id)
{
    checkAttached(__LINE__).deleteStream(id);
}

bool UnifiedLfoDirectoryEntry::isSupportedStreamId(const StreamId& id)
{
    return checkAttached(__LINE__).isSupportedStreamId(id);
}

void UnifiedLfoDirectoryEntry::renameChild(const std::u16string& oldName, const std::u16string& newName)
{
    checkAttached(__LINE__).renameChild(oldName, newName);
}

void UnifiedLfoDirectoryEntry::deleteChild(const std::u16string& name)
{
    checkAttached(__LINE__).deleteChild(name);
}

LfoDirectoryIteratorRef UnifiedLfoDirectoryEntry::getIterator(const std::u16string& pattern)
{
    return mFilesystem->wrapIterator(checkAttached(__LINE__).getIterator(pattern), mPath, pattern);
}

std::shared_ptr<LfoDirectoryEntry> UnifiedLfoDirectoryEntry::find(const std::u16string& name)
{
    return mFilesystem->wrapEntry(checkAttached(__LINE__).find(name), childPath(name));
}

LfoStreamRef UnifiedLfoDirectoryEntry::openStream(std::uint32_t index, int mode, int share, std::uint64_t flags)
{
    return mFilesystem->wrapStream(checkAttached(__LINE__).openStream(index, mode, share, flags), mPath, mode, share,
                                   flags);
}

LfoStreamRef UnifiedLfoDirectoryEntry::openStream(const StreamId& id, int mode, int share, std::uint64_t flags)
{
    return mFilesystem->wrapStream(checkAttached(__LINE__).openStream(id, mode, share, flags), mPath, mode, share,
                                   flags);
}

LfoStreamRef UnifiedLfoDirectoryEntry::openFile(const std::u16string& name, int mode, const StreamId& id, int share,
                                                std::uint64_t flags)
{
    return mFilesystem->wrapStream(checkAttached(__LINE__).openFile(name, mode, id, share, flags), childPath(name),
                                   mode, share, flags);
}

LfoStreamRef UnifiedLfoDirectoryEntry::openFileIfFound(const std::u16string& name, int mode, const StreamId& id,
                                                       int share, std::uint64_t flags)
{
    return mFilesystem->wrapStream(checkAttached(__LINE__).openFileIfFound(name, mode, id, share, flags),
                                   childPath(name), mode, share, flags | lfoIfFound);
}

std::shared_ptr<LfoDirectoryEntry> UnifiedLfoDirectoryEntry::createChildFile(const std::u16string& name,
                                                                             std::uint32_t attribute)
{
    return mFilesystem->wrapEntry(checkAttached(__LINE__).createChildFile(name, attribute), childPath(name));
}

std::shared_ptr<LfoDirectoryEntry> UnifiedLfoDirectoryEntry::createChildFileInPlace(const std::u16string& name,
                                                                                    const ClusterExtentList& extents,
                                                                                    std::int64_t length)
{
    return mFilesystem->wrapEntry(checkAttached(__LINE__).createChildFileInPlace(name, extents, length),
                                  childPath(name));
}

std::shared_ptr<LfoDirectoryEntry> UnifiedLfoDirectoryEntry::createChildDirectory(const std::u16string& name,
                                                                                  std::uint32_t attribute)
{
    return mFilesystem->wrapEntry(checkAttached(__LINE__).createChildDirectory(name, attribute), childPath(name));
}

std::shared_ptr<LfoDirectoryEntry> UnifiedLfoDirectoryEntry::createHardLink(
    const std::u16string& name, const std::shared_ptr<LfoDirectoryEntry>& entry)
{
    return mFilesystem->wrapEntry(checkAttached(__LINE__).createHardLink(name, backEndEntry(entry)), childPath(name));
}

std::shared_ptr<LfoDirectoryEntry> UnifiedLfoDirectoryEntry::createHardLink(
    const std::u16string& name, const std::shared_ptr<LfoDirectoryEntry>& entry, const std::u16string& value)
{
    return mFilesystem->wrapEntry(checkAttached(__LINE__).createHardLink(name, backEndEntry(entry), value),
                                  childPath(name));
}

} // namespace Tovra::Filesystem
