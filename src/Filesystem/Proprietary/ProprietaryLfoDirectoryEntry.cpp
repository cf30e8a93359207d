#include "Filesystem/Proprietary/ProprietaryLfoDirectoryEntry.h"

#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/Proprietary/ProprietaryFailure.h"
#include "Filesystem/Proprietary/ProprietaryLfoDirectoryIterator.h"
#include "Filesystem/Proprietary/ProprietaryLfoStream.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSourceUnit = "Filesystem/ProprietaryLfoDirectoryEntry";

// The engine's codes of access and share.
constexpr int kShareNothing = 1;
constexpr int kShareRead = 2;

std::uint32_t decimalValue(const std::u16string& text)
{
    std::uint32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    }
    return value;
}

// The engine's entry that an entry of this back-end wraps; an entry of another
// back-end is refused as the engines refuse a node not theirs.
DirectoryEntry& engineEntryOf(const std::shared_ptr<LfoDirectoryEntry>& entry, const std::u16string& name)
{
    const auto* own = dynamic_cast<const ProprietaryLfoDirectoryEntry*>(entry.get());
    if (own == nullptr || !own->getEngineEntry())
        raiseOpenError(kSourceUnit, __LINE__, name, FilesystemStatus(FilesystemStatus::fsInvalidArgument));
    return *own->getEngineEntry();
}

} // namespace

ProprietaryLfoDirectoryEntry::ProprietaryLfoDirectoryEntry(DirectoryEntryRef entry, bool readOnly)
    : mEntry(std::move(entry)), mReadOnly(readOnly)
{
}

ProprietaryLfoDirectoryEntry::~ProprietaryLfoDirectoryEntry() = default;

std::shared_ptr<LfoDirectoryEntry> ProprietaryLfoDirectoryEntry::wrap(DirectoryEntryRef entry) const
{
    return std::make_shared<ProprietaryLfoDirectoryEntry>(std::move(entry), mReadOnly);
}

std::u16string ProprietaryLfoDirectoryEntry::getName()
{
    return mEntry ? mEntry->getName() : std::u16string();
}

bool ProprietaryLfoDirectoryEntry::hasAlternateName()
{
    return mEntry && mEntry->hasAlternateName();
}

std::u16string ProprietaryLfoDirectoryEntry::getAlternateName()
{
    if (!mEntry)
        return {};
    return mEntry->hasAlternateName() ? mEntry->getAlternateName() : mEntry->getName();
}

std::uint32_t ProprietaryLfoDirectoryEntry::getNumberOfHardLinks()
{
    return isFile() ? mEntry->getNumberOfHardLinks() : 1;
}

template <class Setter>
void ProprietaryLfoDirectoryEntry::setAttribute(Setter setter)
{
    FilesystemStatus status;
    setter(status);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, getName(), status);
}

void ProprietaryLfoDirectoryEntry::setHidden(bool value)
{
    setAttribute([&](FilesystemStatus& s) { mEntry->setHidden(s, value); });
}
void ProprietaryLfoDirectoryEntry::setSystem(bool value)
{
    setAttribute([&](FilesystemStatus& s) { mEntry->setSystem(s, value); });
}
void ProprietaryLfoDirectoryEntry::setReadable(bool value)
{
    setAttribute([&](FilesystemStatus& s) { mEntry->setReadable(s, value); });
}
void ProprietaryLfoDirectoryEntry::setWritable(bool value)
{
    setAttribute([&](FilesystemStatus& s) { mEntry->setWritable(s, value); });
}
void ProprietaryLfoDirectoryEntry::setExecutable(bool value)
{
    setAttribute([&](FilesystemStatus& s) { mEntry->setExecutable(s, value); });
}
void ProprietaryLfoDirectoryEntry::setArchive(bool value)
{
    setAttribute([&](FilesystemStatus& s) { mEntry->setArchive(s, value); });
}
void ProprietaryLfoDirectoryEntry::setModifiedDateTime(Utilities::DateTime time)
{
    setAttribute([&](FilesystemStatus& s) { mEntry->setModifiedDateTime(s, time); });
}
void ProprietaryLfoDirectoryEntry::setLastAccessDateTime(Utilities::DateTime time)
{
    setAttribute([&](FilesystemStatus& s) { mEntry->setLastAccessDateTime(s, time); });
}
void ProprietaryLfoDirectoryEntry::setCreationDateTime(Utilities::DateTime time)
{
    setAttribute([&](FilesystemStatus& s) { mEntry->setCreationDateTime(s, time); });
}

bool ProprietaryLfoDirectoryEntry::getSecurityDescriptor(std::vector<std::uint8_t>& descriptor)
{
    return mEntry->getSecurityDescriptor(descriptor);
}

bool ProprietaryLfoDirectoryEntry::setSecurityDescriptor(const std::vector<std::uint8_t>& descriptor)
{
    return mEntry->setSecurityDescriptor(descriptor);
}

LfoDirectoryIteratorRef ProprietaryLfoDirectoryEntry::getIterator(const std::u16string& pattern)
{
    FilesystemStatus status;
    DirectoryIteratorRef iterator = mEntry->getIterator(status, pattern);
    if (status.code() == FilesystemStatus::fsNotADirectory)
        return {};
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, getName(), status);
    return std::make_shared<ProprietaryLfoDirectoryIterator>(std::move(iterator), getName(), mReadOnly);
}

std::shared_ptr<LfoDirectoryEntry> ProprietaryLfoDirectoryEntry::find(const std::u16string& name)
{
    FilesystemStatus status;
    DirectoryEntryRef child = mEntry->find(status, name);
    if (status.code() == FilesystemStatus::fsDoesNotExist)
        return {};
    if (!status.ok())
        raiseOpenError(kSourceUnit, __LINE__, name, status);
    return child ? wrap(std::move(child)) : nullptr;
}

bool ProprietaryLfoDirectoryEntry::hasStream(const StreamId& id)
{
    return mEntry && mEntry->hasStream(id);
}

StreamId ProprietaryLfoDirectoryEntry::getStreamIdByIndex(std::uint32_t index)
{
    FilesystemStatus status;
    StreamId id = mEntry->getStreamIdByIndex(status, index);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, getName(), status);
    return id;
}

LfoStreamRef ProprietaryLfoDirectoryEntry::openStream(std::uint32_t index, int mode, int share, std::uint64_t)
{
    const StreamId id = getStreamIdByIndex(index);
    return openStream(id, mode == lfoAttributesOnly ? lfoReadWriteOpenExisting : mode, share, 0);
}

LfoStreamRef ProprietaryLfoDirectoryEntry::openStream(const StreamId& id, int mode, int share, std::uint64_t flags)
{
    const int working = mode == lfoAttributesOnly ? lfoReadWriteOpenExisting : mode;
    const bool exists = hasStream(id);
    if (exists && (working == lfoReadWriteCreateNew || working == lfoWriteCreateNew))
        raiseOpenError(kSourceUnit, __LINE__, getName(), FilesystemStatus(FilesystemStatus::fsStreamExists));
    const bool truncate = working == lfoReadWriteTruncateOrCreate || working == lfoWriteTruncateOrCreate;
    const bool create = truncate || (!exists && working >= lfoReadWriteCreateNew && working <= lfoWriteOpenOrCreate);
    if (!exists && !create)
        raiseOpenError(kSourceUnit, __LINE__, getName(), FilesystemStatus(FilesystemStatus::fsStreamDoesNotExist));
    if (exists && truncate)
        deleteStream(id);

    int access = streamReadWrite;
    if (working == lfoReadOpenExisting)
        access = streamRead;
    else if (working == lfoWriteTruncateOrCreate || working == lfoWriteCreateNew || working == lfoWriteOpenOrCreate
             || working == lfoWriteOpenExisting)
        access = streamWrite;
    const int engineShare = share != lfoShareAutomatic ? share : (access == streamRead ? kShareRead : kShareNothing);

    FilesystemStatus status;
    StreamRef stream;
    if (access != streamRead && !mEntry->isWritable() && mode != lfoAttributesOnly)
        status.set(FilesystemStatus::fsNotWriteable);
    else if (create)
        stream = mEntry->createStream(status, id, access, engineShare);
    else
        stream = mEntry->getStream(status, id, access, engineShare);
    if (!status.ok() || !stream) {
        if ((flags & lfoIfFound) != 0)
            return {};
        if (status.ok())
            status.set(FilesystemStatus::fsStreamDoesNotExist);
        raiseOpenError(kSourceUnit, __LINE__, getName(), status);
    }
    return std::make_shared<ProprietaryLfoStream>(std::move(stream), getName(), access == streamRead);
}

void ProprietaryLfoDirectoryEntry::deleteStream(const StreamId& id)
{
    FilesystemStatus status;
    if (mEntry->isWritable())
        mEntry->deleteStream(status, id);
    else
        status.set(FilesystemStatus::fsNotWriteable);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, getName(), status);
}

LfoStreamRef ProprietaryLfoDirectoryEntry::openFile(const std::u16string& name, int mode, const StreamId& id,
                                                    int share, std::uint64_t flags)
{
    LfoStreamRef stream = openFileIfFound(name, mode, id, share, flags);
    if (!stream && (flags & lfoIfFound) == 0)
        raiseOpenError(kSourceUnit, __LINE__, name, FilesystemStatus(FilesystemStatus::fsDoesNotExist));
    return stream;
}

LfoStreamRef ProprietaryLfoDirectoryEntry::openFileIfFound(const std::u16string& name, int mode, const StreamId& id,
                                                           int share, std::uint64_t flags)
{
    FilesystemStatus status;
    DirectoryEntryRef child = mEntry->find(status, name);
    if (!status.ok() && status.code() != FilesystemStatus::fsDoesNotExist)
        raiseOpenError(kSourceUnit, __LINE__, name, status);
    if (!status.ok())
        child.reset();
    const bool exists = static_cast<bool>(child);
    const bool dataStream = id == StreamId();

    bool create = false;
    if (dataStream) {
        if (exists && (mode == lfoReadWriteCreateNew || mode == lfoWriteCreateNew))
            raiseOpenError(kSourceUnit, __LINE__, name, FilesystemStatus(FilesystemStatus::fsAlreadyExists));
        const bool truncate = mode == lfoReadWriteTruncateOrCreate || mode == lfoWriteTruncateOrCreate;
        create = truncate || (!exists && mode >= lfoReadWriteCreateNew && mode <= lfoWriteOpenOrCreate);
        if (exists && truncate) {
            if (!child->isFile())
                raiseOpenError(kSourceUnit, __LINE__, name, FilesystemStatus(FilesystemStatus::fsPermissionDenied));
            deleteChild(name);
        }
    }
    if (!exists && !create)
        return {};

    std::shared_ptr<LfoDirectoryEntry> file = create ? createChildFile(name, 0) : wrap(std::move(child));
    int openMode = mode;
    if (dataStream) {
        if (mode == lfoReadWriteTruncateOrCreate || mode == lfoReadWriteCreateNew || mode == lfoReadWriteOpenOrCreate)
            openMode = lfoReadWriteOpenExisting;
        else if (mode == lfoWriteTruncateOrCreate || mode == lfoWriteCreateNew || mode == lfoWriteOpenOrCreate)
            openMode = lfoWriteOpenExisting;
    }
    return file->openStream(id, openMode, share, flags | lfoIfFound);
}

std::shared_ptr<LfoDirectoryEntry> ProprietaryLfoDirectoryEntry::createChildFile(const std::u16string& name,
                                                                                 std::uint32_t attribute)
{
    FilesystemStatus status;
    DirectoryEntryRef child = mEntry->createFile(status, name, attribute);
    if (!status.ok() || !child)
        raiseOpenError(kSourceUnit, __LINE__, name, status.ok() ? FilesystemStatus(FilesystemStatus::fsUnspecified)
                                                                : status);
    return wrap(std::move(child));
}

std::shared_ptr<LfoDirectoryEntry> ProprietaryLfoDirectoryEntry::createChildFileInPlace(
    const std::u16string& name, const ClusterExtentList& extents, std::int64_t length)
{
    FilesystemStatus status;
    DirectoryEntryRef child = mEntry->createFileInPlace(status, name, extents, length);
    if (!status.ok() || !child)
        raiseOpenError(kSourceUnit, __LINE__, name, status.ok() ? FilesystemStatus(FilesystemStatus::fsUnspecified)
                                                                : status);
    return wrap(std::move(child));
}

std::shared_ptr<LfoDirectoryEntry> ProprietaryLfoDirectoryEntry::createChildDirectory(const std::u16string& name,
                                                                                      std::uint32_t attribute)
{
    FilesystemStatus status;
    DirectoryEntryRef child = mEntry->createDirectory(status, name, attribute);
    if (!status.ok() || !child)
        raiseOpenError(kSourceUnit, __LINE__, name, status.ok() ? FilesystemStatus(FilesystemStatus::fsUnspecified)
                                                                : status);
    return wrap(std::move(child));
}

std::shared_ptr<LfoDirectoryEntry> ProprietaryLfoDirectoryEntry::createHardLink(
    const std::u16string& name, const std::shared_ptr<LfoDirectoryEntry>& entry)
{
    const PathComponents components = splitPath(name);
    FilesystemStatus status;
    DirectoryEntryRef link = mEntry->createHardLink(
        status, components.empty() ? name : components[components.size() - 1], engineEntryOf(entry, name));
    if (!status.ok() || !link)
        raiseOpenError(kSourceUnit, __LINE__, name, status.ok() ? FilesystemStatus(FilesystemStatus::fsNotSupported)
                                                                : status);
    return wrap(std::move(link));
}

std::shared_ptr<LfoDirectoryEntry> ProprietaryLfoDirectoryEntry::createHardLink(
    const std::u16string& name, const std::shared_ptr<LfoDirectoryEntry>& entry, const std::u16string& value)
{
    const PathComponents components = splitPath(name);
    FilesystemStatus status;
    DirectoryEntryRef link =
        mEntry->createHardLink(status, components.empty() ? name : components[components.size() - 1],
                               engineEntryOf(entry, name), decimalValue(value));
    if (!status.ok() || !link)
        raiseOpenError(kSourceUnit, __LINE__, name, status.ok() ? FilesystemStatus(FilesystemStatus::fsNotSupported)
                                                                : status);
    return wrap(std::move(link));
}

void ProprietaryLfoDirectoryEntry::renameChild(const std::u16string& oldName, const std::u16string& newName)
{
    if (oldName == newName)
        return;
    FilesystemStatus status;
    DirectoryEntryRef child = mEntry->find(status, oldName);
    if (!status.ok() || !child)
        raiseOpenError(kSourceUnit, __LINE__, oldName,
                       status.ok() ? FilesystemStatus(FilesystemStatus::fsDoesNotExist) : status);
    mEntry->renameChild(status, oldName, newName);
    if (!status.ok())
        raiseOpenError(kSourceUnit, __LINE__, newName, status);
}

void ProprietaryLfoDirectoryEntry::deleteChild(const std::u16string& name)
{
    FilesystemStatus status;
    DirectoryIteratorRef iterator = mEntry->getIterator(status, name);
    if (status.ok() && iterator && !iterator->atEnd())
        iterator->deleteAt(status);
    else if (status.ok())
        status.set(FilesystemStatus::fsDoesNotExist);
    if (!status.ok())
        raiseIoError(kSourceUnit, __LINE__, name, status);
}

} // namespace Tovra::Filesystem
