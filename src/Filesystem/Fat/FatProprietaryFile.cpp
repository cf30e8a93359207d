#include "Filesystem/Fat/FatProprietaryFile.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatAdapterCall.h"
#include "Filesystem/Fat/FatDirectoryEntry.h"
#include "Filesystem/Fat/FatDirectoryEntryServer.h"
#include "Filesystem/Fat/FatProprietaryStream.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatProprietaryFile";

} // namespace

FatProprietaryFile::FatProprietaryFile(const FatAdapterServers& servers, EntryHandle entry)
    : FatProprietaryDirectoryEntry(*servers.names, std::move(entry)), servers_(servers)
{
    Core::TraceScope scope(kClass, "ctor");
}

FatProprietaryFile::~FatProprietaryFile()
{
    Core::TraceScope scope(kClass, "dtor");
}

std::int64_t FatProprietaryFile::getSize()
{
    return entry().getFileSize();
}

bool FatProprietaryFile::deleteDirectoryEntry(FilesystemStatus& status)
{
    Core::TraceScope scope(kClass, "deleteDirectoryEntry");
    {
        CountedPtr<FatFileStreamProxy> stream = servers_.entries->getFileStream(entryHandle());
        if (stream->get()->requestAccess(FilesystemShareState::kExclusive) == nullptr) {
            status.set(FilesystemStatus::fsShareViolation);
            return false;
        }
    }
    servers_.entries->deleteStream(entryHandle());
    servers_.entries->deleteDirectoryEntry(entry().getDirectory(), entry().getIndex());
    return true;
}

DirectoryIteratorRef FatProprietaryFile::getIterator(FilesystemStatus& status, const std::u16string&)
{
    status.set(FilesystemStatus::fsNotADirectory);
    return {};
}

DirectoryEntryRef FatProprietaryFile::find(FilesystemStatus& status, const std::u16string&)
{
    status.set(FilesystemStatus::fsNotADirectory);
    return {};
}

StreamId FatProprietaryFile::getStreamIdByIndex(FilesystemStatus& status, std::uint32_t)
{
    status.set(FilesystemStatus::fsOk);
    return StreamId();
}

StreamRef FatProprietaryFile::getStream(FilesystemStatus& status, const StreamId&, int access, int share)
{
    Core::TraceScope scope(kClass, "getStream");
    return fatAdapterCall(status, StreamRef(), [&]() -> StreamRef {
        CountedPtr<FatFileStreamProxy> stream = servers_.entries->getFileStream(entryHandle());
        std::shared_ptr<FilesystemSharedAccessRecord> record = stream->get()->requestAccess(share);
        if (record == nullptr) {
            status.set(FilesystemStatus::fsShareViolation);
            return {};
        }
        status.set(FilesystemStatus::fsOk);
        return std::make_shared<FatProprietaryStream>(stream, std::move(record), access, servers_.stickyError);
    });
}

StreamRef FatProprietaryFile::getStream(FilesystemStatus& status, std::uint32_t index, int access, int share)
{
    return getStream(status, getStreamIdByIndex(status, index), access, share);
}

StreamRef FatProprietaryFile::createStream(FilesystemStatus& status, const StreamId&, int, int)
{
    status.set(FilesystemStatus::fsUnsupportedStreamId);
    return {};
}

void FatProprietaryFile::deleteStream(FilesystemStatus& status, const StreamId&)
{
    status.set(FilesystemStatus::fsUnsupportedStreamId);
}

DirectoryEntryRef FatProprietaryFile::createFile(FilesystemStatus& status, const std::u16string&, std::uint32_t)
{
    status.set(FilesystemStatus::fsNotADirectory);
    return {};
}

DirectoryEntryRef FatProprietaryFile::createFileInPlace(FilesystemStatus& status, const std::u16string&,
                                                        const ClusterExtentList&, std::int64_t)
{
    status.set(FilesystemStatus::fsNotADirectory);
    return {};
}

DirectoryEntryRef FatProprietaryFile::createFileInPlace(FilesystemStatus& status, DirectoryEntryDescriptor&,
                                                        const ClusterExtentList&)
{
    status.set(FilesystemStatus::fsNotADirectory);
    return {};
}

DirectoryEntryRef FatProprietaryFile::createDirectory(FilesystemStatus& status, const std::u16string&, std::uint32_t)
{
    status.set(FilesystemStatus::fsNotADirectory);
    return {};
}

void FatProprietaryFile::renameChild(FilesystemStatus& status, const std::u16string&, const std::u16string&)
{
    status.set(FilesystemStatus::fsNotADirectory);
}

void FatProprietaryFile::deleteChild(FilesystemStatus& status, const std::u16string&)
{
    status.set(FilesystemStatus::fsNotADirectory);
}

} // namespace Tovra::Filesystem
