#include "Filesystem/AltFilesystem/AltDirectoryEntry.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/AltFilesystem/AltFilesystem.h"
#include "Filesystem/AltFilesystem/AltStream.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"
#include "Utilities/Properties/DateTime.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kEntryClass = "AltDirectoryEntry";
constexpr const char* kIteratorClass = "AltDirectoryIterator";

std::string childPath(const std::string& directory, const std::string& name, char separator)
{
    if (directory == std::string(1, separator)) {
        return directory + name;
    }
    return directory + separator + name;
}

} // namespace

AltDirectoryEntry::AltDirectoryEntry(FileSystem* engine, std::string path) : mEngine(engine), mPath(std::move(path))
{
    Core::TraceScope scope(kEntryClass, "AltDirectoryEntry ctor");
    mStream = std::make_shared<AltStream>(mEngine, mPath);
    if (mStream->handle() != -1) {
        try {
            auto record = std::make_unique<EntryRecord>();
            mEngine->statFile(mStream->handle(), *record);
            mRecord = std::move(record);
        } catch (const AError&) {
            mRecord.reset();
        }
    }
}

AltDirectoryEntry::~AltDirectoryEntry()
{
    Core::TraceScope scope(kEntryClass, "~AltDirectoryEntry()");
}

std::u16string AltDirectoryEntry::getName()
{
    Core::TraceScope scope(kEntryClass, "getName");
    return mRecord != nullptr ? ExtLib::utf8StringToUcs2(mRecord->name) : std::u16string();
}

std::int64_t AltDirectoryEntry::getSize()
{
    return mRecord != nullptr ? static_cast<std::int64_t>(mRecord->size) : 0;
}

Utilities::DateTime AltDirectoryEntry::getModifiedDateTime()
{
    if (mRecord == nullptr) {
        return Utilities::DateTime(0);
    }
    const auto seconds = static_cast<std::uint32_t>(EntryRecord::toUnixSeconds(mRecord->time));
    return Utilities::DateTime(Utilities::DateTime::kUnixEpoch +
                               static_cast<std::uint64_t>(seconds) * Utilities::DateTime::kUnitsPerSecond);
}

DirectoryIteratorRef AltDirectoryEntry::getIterator(FilesystemStatus& status, const std::u16string& pattern)
{
    Core::TraceScope scope(kEntryClass, "getIterator");
    if (!isDirectory()) {
        status.set(FilesystemStatus::fsNotADirectory);
        return {};
    }
    if (pattern != u"*") {
        status.set(FilesystemStatus::fsNotImplemented);
        return {};
    }
    status.set(FilesystemStatus::fsOk);
    return std::make_shared<AltDirectoryIterator>(mEngine, mPath);
}

DirectoryEntryRef AltDirectoryEntry::find(FilesystemStatus& status, const std::u16string& name)
{
    Core::TraceScope scope(kEntryClass, "find");
    if (!isDirectory()) {
        status.set(FilesystemStatus::fsNotADirectory);
        return {};
    }
    // The child is looked up by its name, as the listing would present it;
    // a name no entry can carry is not there.
    const std::string utf8 = ExtLib::ucs2ToUtf8(name);
    if (E2FileSystem::isValidName(utf8)) {
        auto entry = std::make_shared<AltDirectoryEntry>(mEngine, childPath(mPath, utf8, '\\'));
        if (entry->mRecord != nullptr) {
            status.set(FilesystemStatus::fsOk);
            return entry;
        }
    }
    status.set(FilesystemStatus::fsDoesNotExist);
    return {};
}

bool AltDirectoryEntry::hasStream(const StreamId& id)
{
    return isFile() && id.type == 1;
}

std::uint32_t AltDirectoryEntry::getStreamCount()
{
    return isFile() ? 1 : 0;
}

StreamId AltDirectoryEntry::getStreamIdByIndex(FilesystemStatus& status, std::uint32_t index)
{
    status.set(FilesystemStatus::fsOk);
    return StreamId(1, u"");
}

StreamRef AltDirectoryEntry::getStream(FilesystemStatus& status, const StreamId& id, int access, int share)
{
    Core::TraceScope scope(kEntryClass, "getStream");
    if (isDirectory() || id.type != 1) {
        status.set(FilesystemStatus::fsUnsupportedStreamId);
        return {};
    }
    status.set(FilesystemStatus::fsOk);
    return mStream;
}

StreamRef AltDirectoryEntry::getStream(FilesystemStatus& status, std::uint32_t index, int access, int share)
{
    if (index >= getStreamCount()) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return {};
    }
    return getStream(status, StreamId(1, u""), access, share);
}

StreamRef AltDirectoryEntry::createStream(FilesystemStatus& status, const StreamId& id, int access, int share)
{
    status.set(FilesystemStatus::fsUnsupportedStreamId);
    return {};
}

void AltDirectoryEntry::deleteStream(FilesystemStatus& status, const StreamId& id)
{
    status.set(FilesystemStatus::fsUnsupportedStreamId);
}

DirectoryEntryRef AltDirectoryEntry::createChild(FilesystemStatus& status, const std::u16string& name, bool directory)
{
    if (!isDirectory()) {
        status.set(FilesystemStatus::fsNotADirectory);
        return {};
    }
    const std::string utf8 = ExtLib::ucs2ToUtf8(name);
    if (!E2FileSystem::isValidName(utf8)) {
        status.set(FilesystemStatus::fsInvalidPath);
        return {};
    }
    status.set(FilesystemStatus::fsOk);
    try {
        const std::uint64_t now = Utilities::DateTimeWin32::getCurrentTimeUtc().getValue();
        mEngine->create(childPath(mPath, utf8, '/'), 0, now, 0, directory);
    } catch (const AError& error) {
        setStatusFromError(status, error);
        return {};
    }
    return find(status, name);
}

DirectoryEntryRef AltDirectoryEntry::createFile(FilesystemStatus& status, const std::u16string& name,
                                                std::uint32_t attribute)
{
    Core::TraceScope scope(kEntryClass, "createFile");
    return createChild(status, name, false);
}

DirectoryEntryRef AltDirectoryEntry::createFileInPlace(FilesystemStatus& status, const std::u16string& name,
                                                       const ClusterExtentList& extents, std::int64_t length)
{
    Core::TraceScope scope(kEntryClass, "createFileInPlace");
    status.set(FilesystemStatus::fsNotImplemented);
    return {};
}

DirectoryEntryRef AltDirectoryEntry::createFileInPlace(FilesystemStatus& status,
                                                       DirectoryEntryDescriptor& descriptor,
                                                       const ClusterExtentList& extents)
{
    Core::TraceScope scope(kEntryClass, "createFileInPlace");
    status.set(FilesystemStatus::fsNotImplemented);
    return {};
}

DirectoryEntryRef AltDirectoryEntry::createDirectory(FilesystemStatus& status, const std::u16string& name,
                                                     std::uint32_t attribute)
{
    Core::TraceScope scope(kEntryClass, "createDirectory");
    return createChild(status, name, true);
}

void AltDirectoryEntry::renameChild(FilesystemStatus& status, const std::u16string& oldName,
                                    const std::u16string& newName)
{
    Core::TraceScope scope(kEntryClass, "renameChild");
    status.set(isDirectory() ? FilesystemStatus::fsNotImplemented : FilesystemStatus::fsNotADirectory);
}

void AltDirectoryEntry::deleteChild(FilesystemStatus& status, const std::u16string& name)
{
    Core::TraceScope scope(kEntryClass, "deleteChild");
    if (!isDirectory()) {
        status.set(FilesystemStatus::fsNotADirectory);
        return;
    }
    const std::string utf8 = ExtLib::ucs2ToUtf8(name);
    if (!E2FileSystem::isValidName(utf8)) {
        status.set(FilesystemStatus::fsInvalidPath);
        return;
    }
    status.set(FilesystemStatus::fsOk);
    try {
        mEngine->remove(childPath(mPath, utf8, '/'));
    } catch (const AError& error) {
        setStatusFromError(status, error);
    }
}

AltDirectoryIterator::AltDirectoryIterator(FileSystem* engine, std::string path)
    : mEngine(engine), mPath(std::move(path))
{
    Core::TraceScope scope(kIteratorClass, "AltDirectoryIterator ctor");
    try {
        mHandle = mEngine->openDirectory(mPath);
    } catch (const AError&) {
        mHandle = -1;
        mAtEnd = true;
        return;
    }
    mRecord = std::make_unique<EntryRecord>();
    FilesystemStatus ignored;
    positionAtNext(ignored);
}

AltDirectoryIterator::~AltDirectoryIterator()
{
    Core::TraceScope scope(kIteratorClass, "~AltDirectoryIterator dtor");
    if (mHandle != -1) {
        try {
            mEngine->closeDirectory(mHandle);
        } catch (const AError&) {
        }
    }
}

bool AltDirectoryIterator::positionAtNext(FilesystemStatus& status)
{
    Core::TraceScope scope(kIteratorClass, "positionAtNext");
    status.set(FilesystemStatus::fsOk);
    if (mAtEnd || mHandle == -1) {
        mAtEnd = true;
        return false;
    }
    try {
        while (mEngine->readDirectory(mHandle, *mRecord)) {
            if (mRecord->name != "." && mRecord->name != "..") {
                return true;
            }
        }
    } catch (const AError& error) {
        // A damaged directory ends the listing with its error.
        setStatusFromError(status, error);
    }
    mAtEnd = true;
    return false;
}

DirectoryEntryRef AltDirectoryIterator::get(FilesystemStatus& status)
{
    Core::TraceScope scope(kIteratorClass, "get");
    status.set(FilesystemStatus::fsOk);
    if (mRecord == nullptr || mAtEnd) {
        return {};
    }
    return std::make_shared<AltDirectoryEntry>(mEngine, childPath(mPath, mRecord->name, '\\'));
}

void AltDirectoryIterator::deleteAt(FilesystemStatus& status)
{
    Core::TraceScope scope(kIteratorClass, "deleteAt");
    if (mRecord == nullptr || mAtEnd) {
        status.set(FilesystemStatus::fsDoesNotExist);
        return;
    }
    const std::string name = mRecord->name;
    positionAtNext(status);
    status.set(FilesystemStatus::fsOk);
    try {
        mEngine->remove(childPath(mPath, name, '\\'));
    } catch (const AError& error) {
        setStatusFromError(status, error);
    }
}

} // namespace Tovra::Filesystem
