#include "Filesystem/Fat/FatProprietaryDirectory.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatAdapterCall.h"
#include "Filesystem/Fat/FatClusterStreamServer.h"
#include "Filesystem/Fat/FatDirectory.h"
#include "Filesystem/Fat/FatDirectoryEntry.h"
#include "Filesystem/Fat/FatDirectoryEntryServer.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatDirectoryServer.h"
#include "Filesystem/Fat/FatEntryTimes.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Filesystem/Fat/FatProprietaryDirectoryIterator.h"
#include "Filesystem/Fat/FatProprietaryDirectoryNonRoot.h"
#include "Filesystem/Fat/FatProprietaryDirectoryStream.h"
#include "Filesystem/Fat/FatProprietaryFile.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatProprietaryDirectory";

const StreamId kDirectoryStream(FatProprietaryDirectoryStream::kDirectoryStreamType);

} // namespace

FatProprietaryDirectory::FatProprietaryDirectory(const FatAdapterServers& servers, DirectoryHandle directory,
                                                 EntryHandle entry)
    : servers_(servers), directory_(std::move(directory)), entry_(std::move(entry))
{
}

FatProprietaryDirectory::~FatProprietaryDirectory()
{
    try {
        if (directory_ && !directory_->isClosed())
            directory_->get()->flush();
    } catch (const Core::GeneralException&) {
        // A destructor has no caller to tell.
    }
}

FatDirectory& FatProprietaryDirectory::directory() const
{
    return *directory_->get();
}

DirectoryIteratorRef FatProprietaryDirectory::getIterator(FilesystemStatus& status, const std::u16string& pattern)
{
    Core::TraceScope scope(kClass, "getIterator");
    if (pattern == u"*") {
        status.set(FilesystemStatus::fsOk);
        return std::make_shared<FatProprietaryDirectoryIterator>(servers_, directory_);
    }
    const std::uint64_t index = directory().getNameEntryIndex(pattern);
    if (index == FatDirectory::kNotFound) {
        status.set(FilesystemStatus::fsDoesNotExist);
        return {};
    }
    status.set(FilesystemStatus::fsOk);
    return std::make_shared<FatProprietaryDirectoryIterator>(servers_, directory_, index);
}

DirectoryEntryRef FatProprietaryDirectory::find(FilesystemStatus& status, const std::u16string& name)
{
    Core::TraceScope scope(kClass, "find");
    return fatAdapterCall(status, DirectoryEntryRef(), [&]() -> DirectoryEntryRef {
        DirectoryIteratorRef iterator = getIterator(status, name);
        return iterator ? iterator->get(status) : DirectoryEntryRef();
    });
}

void FatProprietaryDirectory::deleteChild(FilesystemStatus& status, const std::u16string& name)
{
    Core::TraceScope scope(kClass, "deleteChild");
    fatAdapterCall(status, [&] {
        if (DirectoryIteratorRef iterator = getIterator(status, name))
            iterator->deleteAt(status);
    });
}

void FatProprietaryDirectory::renameChild(FilesystemStatus& status, const std::u16string& oldName,
                                          const std::u16string& newName)
{
    Core::TraceScope scope(kClass, "renameChild");
    fatAdapterCall(status, [&] {
        if (DirectoryIteratorRef iterator = getIterator(status, oldName))
            iterator->renameAt(status, newName);
    });
}

bool FatProprietaryDirectory::hasStream(const StreamId& id)
{
    return id == kDirectoryStream;
}

StreamId FatProprietaryDirectory::getStreamIdByIndex(FilesystemStatus& status, std::uint32_t)
{
    status.set(FilesystemStatus::fsOk);
    return kDirectoryStream;
}

StreamRef FatProprietaryDirectory::getStream(FilesystemStatus& status, const StreamId& id, int access, int share)
{
    if (!hasStream(id)) {
        status.set(FilesystemStatus::fsStreamDoesNotExist);
        return {};
    }
    return getStream(status, 0u, access, share);
}

StreamRef FatProprietaryDirectory::getStream(FilesystemStatus& status, std::uint32_t, int access, int)
{
    if (access != streamRead && directory().isRoot()) {
        status.set(FilesystemStatus::fsStreamNotWriteable);
        return {};
    }
    status.set(FilesystemStatus::fsOk);
    return std::make_shared<FatProprietaryDirectoryStream>(directory().getEntryStream(), entry_);
}

StreamRef FatProprietaryDirectory::createStream(FilesystemStatus& status, const StreamId&, int, int)
{
    status.set(FilesystemStatus::fsUnsupportedStreamId);
    return {};
}

void FatProprietaryDirectory::deleteStream(FilesystemStatus& status, const StreamId&)
{
    status.set(FilesystemStatus::fsUnsupportedStreamId);
}

FatProprietaryDirectory::Record FatProprietaryDirectory::newChildRecord(bool isDirectory)
{
    Record record{};
    record[0] = FatDirectoryRecordView::kFree;
    FatDirectoryRecordView view(record.data());
    const FatEntryTime now = currentFatTime();
    view.setCreationDateTime(now.date, now.time, now.fineTime);
    view.setWriteDateTime(now.date, now.time);
    view.setLastAccessDate(now.date);
    if (isDirectory)
        view.setDirectory();
    return record;
}

FatProprietaryDirectory::EntryHandle FatProprietaryDirectory::addChild(const std::u16string& name, Record& record)
{
    std::uint8_t caseFlags = 0;
    const std::string shortName = servers_.names->getShortNameWithCase(name, caseFlags);
    FatDirectoryRecordView(record.data()).setCaseFlags(caseFlags);
    return servers_.entries->createDirectoryEntry(directory_, shortName.empty() ? name : std::u16string(), shortName,
                                                  record.data());
}

DirectoryEntryRef FatProprietaryDirectory::createFile(FilesystemStatus& status, const std::u16string& name,
                                                      std::uint32_t)
{
    Core::TraceScope scope(kClass, "createFile");
    return fatAdapterCall(status, DirectoryEntryRef(), [&]() -> DirectoryEntryRef {
        if (directory().getNameEntryIndex(name) != FatDirectory::kNotFound) {
            status.set(FilesystemStatus::fsAlreadyExists);
            return {};
        }
        Record record = newChildRecord(false);
        EntryHandle entry = addChild(name, record);
        status.set(FilesystemStatus::fsOk);
        return std::make_shared<FatProprietaryFile>(servers_, entry);
    });
}

DirectoryEntryRef FatProprietaryDirectory::createDirectory(FilesystemStatus& status, const std::u16string& name,
                                                           std::uint32_t)
{
    Core::TraceScope scope(kClass, "createDirectory");
    return fatAdapterCall(status, DirectoryEntryRef(), [&]() -> DirectoryEntryRef {
        if (directory().getNameEntryIndex(name) != FatDirectory::kNotFound) {
            status.set(FilesystemStatus::fsAlreadyExists);
            return {};
        }
        Record record = newChildRecord(true);
        const FatDirectoryRecordView view(record.data());
        FatNewDirectory values;
        values.parentCluster = directory().getDirectoryCluster();
        values.creationDate = view.getCreationDate();
        values.creationTime = view.getCreationTime();
        values.creationFineTime = view.getCreationTenths();
        values.writeDate = view.getWriteDate();
        values.writeTime = view.getWriteTime();
        values.lastAccessDate = view.getLastAccessDate();
        std::uint32_t cluster = 0;
        {
            CountedPtr<FatDirectoryProxy> made = servers_.directories->createDirectory(values);
            cluster = made->get()->getDirectoryCluster();
        }
        FatDirectoryRecordView(record.data()).setFirstCluster(cluster);
        EntryHandle entry;
        try {
            entry = addChild(name, record);
        } catch (const XFatError&) {
            // No entry names the new directory: its cluster goes back.
            servers_.directories->deleteDirectory(cluster);
            throw;
        }
        status.set(FilesystemStatus::fsOk);
        return std::make_shared<FatProprietaryDirectoryNonRoot>(servers_, entry);
    });
}

DirectoryEntryRef FatProprietaryDirectory::createFileInPlaceNamed(FilesystemStatus& status, const std::u16string& name,
                                                                  const ClusterExtentList& extents, std::int64_t length)
{
    if (directory().getNameEntryIndex(name) != FatDirectory::kNotFound) {
        status.set(FilesystemStatus::fsAlreadyExists);
        return {};
    }
    if (length < 0 || length > 0xFFFFFFFF) {
        status.set(FilesystemStatus::fsStreamMaximumLength);
        return {};
    }
    Record record = newChildRecord(false);
    FatDirectoryRecordView(record.data()).setFileSize(static_cast<std::uint32_t>(length));
    if (!extents.empty()) {
        std::vector<FatClusterRun> runs;
        for (const auto& [first, count] : extents)
            runs.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint64_t>(count)});
        auto stream = servers_.clusterStreams->createStreamInPlace(runs);
        FatDirectoryRecordView(record.data()).setFirstCluster(stream->getClusterStream()->getFirstCluster());
    }
    EntryHandle entry = addChild(name, record);
    return std::make_shared<FatProprietaryFile>(servers_, entry);
}

DirectoryEntryRef FatProprietaryDirectory::createFileInPlace(FilesystemStatus& status, const std::u16string& name,
                                                             const ClusterExtentList& extents, std::int64_t length)
{
    Core::TraceScope scope(kClass, "createFileInPlace");
    return fatAdapterCall(status, DirectoryEntryRef(), [&]() -> DirectoryEntryRef {
        DirectoryEntryRef file = createFileInPlaceNamed(status, name, extents, length);
        if (!file)
            return {};
        file->setHidden(status, true);
        file->setSystem(status, false);
        file->setWritable(status, true);
        file->setArchive(status, true);
        const Utilities::DateTime now = Utilities::DateTimeWin32::getCurrentTimeUtc();
        file->setCreationDateTime(status, now);
        file->setModifiedDateTime(status, now);
        file->setLastAccessDateTime(status, now);
        status.set(FilesystemStatus::fsOk);
        return file;
    });
}

DirectoryEntryRef FatProprietaryDirectory::createFileInPlace(FilesystemStatus& status, DirectoryEntryDescriptor& source,
                                                             const ClusterExtentList& extents)
{
    Core::TraceScope scope(kClass, "createFileInPlace");
    return fatAdapterCall(status, DirectoryEntryRef(), [&]() -> DirectoryEntryRef {
        DirectoryEntryRef file = createFileInPlaceNamed(status, source.getName(), extents, source.getSize());
        if (!file)
            return {};
        file->setHidden(status, source.isHidden());
        file->setSystem(status, source.isSystem());
        file->setWritable(status, source.isWritable());
        file->setArchive(status, source.isArchive());
        file->setCreationDateTime(status, source.getCreationDateTime());
        file->setModifiedDateTime(status, source.getModifiedDateTime());
        file->setLastAccessDateTime(status, source.getLastAccessedDateTime());
        status.set(FilesystemStatus::fsOk);
        return file;
    });
}

} // namespace Tovra::Filesystem
