#include "Filesystem/Preservation/RecoveryLfoObjectManagement.h"

#include "Core/ExtLib/FileError.h"
#include "Core/Ucs2.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/Status/ErrorFilesystemError.h"
#include "Filesystem/Preservation/RecoveryFilesystem.h"
#include "Filesystem/Preservation/RecoveryPathManager.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

const StreamId& dataStream()
{
    static const StreamId id(1, u"");
    return id;
}

bool isDataStream(const StreamId& id)
{
    return id.type == dataStream().type && id.name == dataStream().name;
}

[[noreturn]] void raiseOpen(const Core::SourceLocation& location, const std::u16string& path, std::int32_t code)
{
    throw ExtLib::XFileOpenError(location, path, std::make_shared<ErrorFilesystemError>(FilesystemStatus(code)));
}

std::u16string upper(std::u16string text)
{
    ExtLib::ucs2ToUpperInPlace(text);
    return text;
}

std::u16string appended(const std::u16string& path, const std::u16string& name)
{
    return joinPath(combinePathComponents(splitPath(path), splitPath(name)));
}

} // namespace

LfoDirectoryEntryRef makeLfoDirectoryEntry(RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager,
                                           const std::u16string& path, bool mustExist)
{
    if (!pathManager.havePath(path)) {
        if (mustExist)
            raiseOpen(TOVRA_HERE, path, FilesystemStatus::fsDoesNotExist);
        return {};
    }
    if (pathManager.haveDirectoryEntry(path)) {
        const auto index = static_cast<std::size_t>(pathManager.getDirectoryEntryIndex(path));
        return std::make_shared<RecoveryLfoDirectoryEntry>(recoveryFilesystem, pathManager, path,
                                                           recoveryFilesystem.getDirectoryEntry(index), false);
    }
    return std::make_shared<RecoveryLfoIntermediateDirectory>(recoveryFilesystem, pathManager, path,
                                                              pathManager.getEntryName(path));
}

LfoStreamRef makeLfoStream(RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager,
                           const std::u16string& path, int mode, const StreamId& id, bool mustExist)
{
    if (pathManager.haveDirectoryEntry(path) && isDataStream(id)) {
        RecoveryDirectoryEntry& entry =
            recoveryFilesystem.getDirectoryEntry(static_cast<std::size_t>(pathManager.getDirectoryEntryIndex(path)));
        if (entry.isFile()) {
            if (mode != lfoReadOpenExisting)
                raiseOpen(TOVRA_HERE, path, FilesystemStatus::fsStreamNotWriteable);
            return std::make_shared<RecoveryLfoStream>(entry);
        }
    }
    if (mustExist)
        raiseOpen(TOVRA_HERE, path, FilesystemStatus::fsStreamDoesNotExist);
    return {};
}

LfoDirectoryIteratorRef makeLfoDirectoryIterator(RecoveryFilesystem& recoveryFilesystem,
                                                 RecoveryPathManager& pathManager, const std::u16string& path,
                                                 const std::u16string& pattern)
{
    return std::make_shared<RecoveryLfoDirectoryIterator>(path, pattern, recoveryFilesystem, pathManager);
}

void deleteLfoDirectoryEntry(RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager,
                             const std::u16string& path)
{
    const LfoDirectoryEntryRef entry = makeLfoDirectoryEntry(recoveryFilesystem, pathManager, path, true);
    const LfoDirectoryIteratorRef children = entry->getIterator(u"*");
    if (children && !children->atEnd())
        raiseOpen(TOVRA_HERE, path, FilesystemStatus::fsDirectoryNotEmpty);
    pathManager.deletePath(path);
}

// --- entries -----------------------------------------------------------------

RecoveryLfoDirectoryEntryBase::RecoveryLfoDirectoryEntryBase(RecoveryFilesystem& recoveryFilesystem,
                                                             RecoveryPathManager& pathManager, std::u16string path)
    : recoveryFilesystem_(recoveryFilesystem), pathManager_(pathManager), path_(std::move(path))
{
}

RecoveryLfoDirectoryEntryBase::~RecoveryLfoDirectoryEntryBase() = default;

std::u16string RecoveryLfoDirectoryEntryBase::childPath(const std::u16string& name) const
{
    return appended(path_, name);
}

LfoDirectoryIteratorRef RecoveryLfoDirectoryEntryBase::getIterator(const std::u16string& pattern)
{
    if (!isDirectory())
        return {};
    return makeLfoDirectoryIterator(recoveryFilesystem_, pathManager_, path_, pattern);
}

std::shared_ptr<LfoDirectoryEntry> RecoveryLfoDirectoryEntryBase::find(const std::u16string& name)
{
    return makeLfoDirectoryEntry(recoveryFilesystem_, pathManager_, childPath(name), false);
}

LfoStreamRef RecoveryLfoDirectoryEntryBase::openFile(const std::u16string& name, int mode, const StreamId& id, int,
                                                     std::uint64_t)
{
    return makeLfoStream(recoveryFilesystem_, pathManager_, childPath(name), mode, id, true);
}

LfoStreamRef RecoveryLfoDirectoryEntryBase::openFileIfFound(const std::u16string& name, int mode, const StreamId& id,
                                                            int, std::uint64_t)
{
    return makeLfoStream(recoveryFilesystem_, pathManager_, childPath(name), mode, id, false);
}

void RecoveryLfoDirectoryEntryBase::deleteChild(const std::u16string& name)
{
    deleteLfoDirectoryEntry(recoveryFilesystem_, pathManager_, childPath(name));
}

RecoveryLfoDirectoryEntry::RecoveryLfoDirectoryEntry(RecoveryFilesystem& recoveryFilesystem,
                                                     RecoveryPathManager& pathManager, std::u16string path,
                                                     RecoveryDirectoryEntry& directoryEntry, bool useRestorePaths)
    : RecoveryLfoDirectoryEntryBase(recoveryFilesystem, pathManager, std::move(path)), directoryEntry_(directoryEntry),
      useRestorePaths_(useRestorePaths)
{
}

RecoveryLfoDirectoryEntry::~RecoveryLfoDirectoryEntry() = default;

std::u16string RecoveryLfoDirectoryEntry::getName()
{
    if (!useRestorePaths_) {
        const std::u16string& name = directoryEntry_.getOriginalName();
        return name == u"\\" || name == u"." ? directoryEntry_.getOriginalFullPath() : name;
    }
    const std::u16string name = directoryEntry_.getName();
    return name == u"\\" || name == u"." ? directoryEntry_.getRestoreFullPath() : name;
}

bool RecoveryLfoDirectoryEntry::hasAlternateName()
{
    return useRestorePaths_ ? directoryEntry_.hasAlternateName() : directoryEntry_.hasOriginalAlternateName();
}

std::u16string RecoveryLfoDirectoryEntry::getAlternateName()
{
    if (!hasAlternateName())
        return getName();
    return useRestorePaths_ ? directoryEntry_.getAlternateName() : directoryEntry_.getOriginalAlternateName();
}

std::int64_t RecoveryLfoDirectoryEntry::getSize()
{
    return directoryEntry_.getSize();
}
Utilities::DateTime RecoveryLfoDirectoryEntry::getModifiedDateTime()
{
    return directoryEntry_.getModifiedDateTime();
}
Utilities::DateTime RecoveryLfoDirectoryEntry::getLastAccessedDateTime()
{
    return directoryEntry_.getLastAccessedDateTime();
}
Utilities::DateTime RecoveryLfoDirectoryEntry::getCreationDateTime()
{
    return directoryEntry_.getCreationDateTime();
}
bool RecoveryLfoDirectoryEntry::isHidden()
{
    return directoryEntry_.isHidden();
}
bool RecoveryLfoDirectoryEntry::isSystem()
{
    return directoryEntry_.isSystem();
}
bool RecoveryLfoDirectoryEntry::isReadable()
{
    return directoryEntry_.isReadable();
}
bool RecoveryLfoDirectoryEntry::isWritable()
{
    return directoryEntry_.isWritable();
}
bool RecoveryLfoDirectoryEntry::isExecutable()
{
    return directoryEntry_.isExecutable();
}
bool RecoveryLfoDirectoryEntry::isArchive()
{
    return directoryEntry_.isArchive();
}
bool RecoveryLfoDirectoryEntry::isFile()
{
    return directoryEntry_.isFile();
}
bool RecoveryLfoDirectoryEntry::isDirectory()
{
    return directoryEntry_.isDirectory();
}

StreamId RecoveryLfoDirectoryEntry::getStreamIdByIndex(std::uint32_t)
{
    return dataStream();
}

LfoStreamRef RecoveryLfoDirectoryEntry::openStream(std::uint32_t, int, int, std::uint64_t)
{
    return std::make_shared<RecoveryLfoStream>(directoryEntry_);
}

LfoStreamRef RecoveryLfoDirectoryEntry::openStream(const StreamId&, int, int, std::uint64_t)
{
    return std::make_shared<RecoveryLfoStream>(directoryEntry_);
}

bool RecoveryLfoDirectoryEntry::isSupportedStreamId(const StreamId& id)
{
    return directoryEntry_.isFile() && isDataStream(id);
}

RecoveryLfoIntermediateDirectory::RecoveryLfoIntermediateDirectory(RecoveryFilesystem& recoveryFilesystem,
                                                                   RecoveryPathManager& pathManager,
                                                                   std::u16string path, std::u16string name)
    : RecoveryLfoDirectoryEntryBase(recoveryFilesystem, pathManager, std::move(path)), name_(std::move(name))
{
}

RecoveryLfoIntermediateDirectory::~RecoveryLfoIntermediateDirectory() = default;

StreamId RecoveryLfoIntermediateDirectory::getStreamIdByIndex(std::uint32_t)
{
    return dataStream();
}

// --- listing -----------------------------------------------------------------

RecoveryLfoDirectoryIterator::RecoveryLfoDirectoryIterator(const std::u16string& directoryPath,
                                                           const std::u16string& pattern,
                                                           RecoveryFilesystem& recoveryFilesystem,
                                                           RecoveryPathManager& pathManager)
    : recoveryFilesystem_(recoveryFilesystem), pathManager_(pathManager), directoryPath_(directoryPath)
{
    const PathComponents directory = splitPath(directoryPath);
    const std::u16string wanted = upper(pattern);
    for (const std::u16string& match : pathManager.getPartialPathMatches(directoryPath)) {
        const PathComponents components = splitPath(match);
        if (components.size() != directory.size() + 1)
            continue;
        bool inside = true;
        for (std::size_t i = 0; i < directory.size() && inside; ++i)
            inside = upper(components[i]) == upper(directory[i]);
        const std::u16string& name = components[directory.size()];
        if (inside && (pattern == u"*" || upper(name) == wanted))
            childNames_.push_back(name);
    }
}

RecoveryLfoDirectoryIterator::~RecoveryLfoDirectoryIterator() = default;

std::u16string RecoveryLfoDirectoryIterator::currentPath() const
{
    return appended(directoryPath_, childNames_[static_cast<std::size_t>(position_)]);
}

bool RecoveryLfoDirectoryIterator::positionAtNext()
{
    ++position_;
    return position_ < childNames_.size();
}

std::shared_ptr<LfoDirectoryEntry> RecoveryLfoDirectoryIterator::get()
{
    if (atEnd())
        return {};
    return makeLfoDirectoryEntry(recoveryFilesystem_, pathManager_, currentPath(), false);
}

void RecoveryLfoDirectoryIterator::deleteAt()
{
    if (!atEnd())
        deleteLfoDirectoryEntry(recoveryFilesystem_, pathManager_, currentPath());
}

// --- data --------------------------------------------------------------------

RecoveryLfoStream::RecoveryLfoStream(RecoveryDirectoryEntry& directoryEntry) : directoryEntry_(directoryEntry) {}

RecoveryLfoStream::~RecoveryLfoStream() = default;

std::int64_t RecoveryLfoStream::getLength()
{
    return directoryEntry_.getSize();
}

std::int64_t RecoveryLfoStream::read(void* buffer, std::int64_t count)
{
    const std::int64_t length = getLength();
    if (position_ >= length) {
        position_ = length;
        return 0;
    }
    if (count <= 0)
        return 0;
    const std::int64_t n = std::min(count, length - position_);
    directoryEntry_.readAt(static_cast<std::uint64_t>(position_), buffer, static_cast<std::uint64_t>(n));
    position_ += n;
    return n;
}

} // namespace Tovra::Filesystem
