#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Ntfs/NTFSObjectIdDatabase.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Path/PathComponents.h"
#include "TovraImageFile/ImageFileNTFSPartition/Streams/BinaryAdapterStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Streams/InterleavedStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsNewFileStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileOperationTable.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/ListenerIterator.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNodeIterator.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsSkipSectorReservation.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsDeserialiser.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationCodes.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationProgressListener.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsImageAccess.h"
#include "tovra/src/core/drivers/NtfsFileOperations/TovraImageStream.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace Tovra {

namespace {

constexpr const char kClassName[] = "NtfsFileOperationManager";
constexpr std::int32_t kContentSegmentSize = 1024;
constexpr std::int64_t kCopyPiece = 32768;
constexpr std::int64_t kPartitionHeaderSize = 512;

std::u16string volumePath(std::uint32_t driveNumber, std::uint32_t partitionNumber)
{
    const std::string text = std::to_string(driveNumber + 1) + ":" + std::to_string(partitionNumber + 1) + ":\\";
    return std::u16string(text.begin(), text.end());
}

Filesystem::LfoFilesystemManager* fileAccess()
{
    return dynamic_cast<Filesystem::LfoFilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LfoFilesystemManager"));
}

// Closes the new file's stream also when the copy fails part-way.
struct ClosingStream {
    Filesystem::LfoStreamRef stream;
    ~ClosingStream()
    {
        if (stream) {
            try {
                stream->close();
            } catch (...) {
            }
        }
    }
};

void applyFileProperties(Filesystem::LfoDirectoryEntry& entry, DirectoryEntryProperties& properties)
{
    if (properties.isArchive())
        entry.setArchive(true);
    if (properties.isHidden())
        entry.setHidden(true);
    if (properties.isSystem())
        entry.setSystem(true);
    if (!properties.isReadable())
        entry.setReadable(false);
    if (!properties.isWritable())
        entry.setWritable(false);
    entry.setCreationDateTime(properties.getCreationDateTime());
    entry.setLastAccessDateTime(properties.getLastAccessedDateTime());
    entry.setModifiedDateTime(properties.getModifiedDateTime());
}

// The deletion records with every record before the directories it is
// listed in, so that a directory going with its files is empty when its
// own name goes; otherwise in ascending record number.
std::vector<NtfsFileDeletionRecord*> childrenFirst(const NtfsFileOperationTable& table)
{
    std::vector<NtfsFileDeletionRecord*> left = table.getFileDeletionRecords();
    std::map<std::uint64_t, std::size_t> listedIn;
    for (NtfsFileDeletionRecord* record : left)
        for (const FileDeletionEntry& entry : record->getFileDeletionEntries())
            if (entry.parentMftno != record->getMainMftno())
                ++listedIn[entry.parentMftno];
    std::vector<NtfsFileDeletionRecord*> order;
    order.reserve(left.size());
    while (!left.empty()) {
        auto ready = std::find_if(left.begin(), left.end(),
                                  [&](NtfsFileDeletionRecord* r) { return listedIn[r->getMainMftno()] == 0; });
        // Records naming each other (no volume holds such a loop): in order.
        if (ready == left.end())
            ready = left.begin();
        NtfsFileDeletionRecord* record = *ready;
        left.erase(ready);
        order.push_back(record);
        for (const FileDeletionEntry& entry : record->getFileDeletionEntries())
            if (entry.parentMftno != record->getMainMftno() && listedIn[entry.parentMftno] > 0)
                --listedIn[entry.parentMftno];
    }
    return order;
}

} // namespace

NtfsFileOperationManager::NtfsFileOperationManager() = default;

NtfsFileOperationManager::~NtfsFileOperationManager()
{
    reset();
}

template <class Call>
void NtfsFileOperationManager::notify(Call call)
{
    ListenerIterator<NtfsFileOperationProgressListener> it(mProgressListeners);
    while (it.hasMore())
        call(*it.next());
}

NtfsFileOperationTable& NtfsFileOperationManager::getTable(std::size_t index)
{
    if (mTables.size() <= index)
        mTables.resize(index + 1);
    if (!mTables[index])
        mTables[index] = std::make_unique<NtfsFileOperationTable>();
    return *mTables[index];
}

void NtfsFileOperationManager::setDriveRecord(const ImageDriveRecord& record)
{
    if (!mpDriveRecord)
        mpDriveRecord = std::make_unique<ImageDriveRecord>(record);
    else
        *mpDriveRecord = record;
}

void NtfsFileOperationManager::addListener(NtfsFileOperationProgressListener* listener)
{
    mProgressListeners.push_back(listener);
}

void NtfsFileOperationManager::removeListener(NtfsFileOperationProgressListener* listener)
{
    const auto it = std::find(mProgressListeners.begin(), mProgressListeners.end(), listener);
    if (it != mProgressListeners.end())
        mProgressListeners.erase(it);
}

void NtfsFileOperationManager::reset()
{
    mpDriveRecord.reset();
    mTables.clear();
}

ClonePoint* NtfsFileOperationManager::imagePoint() const
{
    NtfsImageAccess& access = ntfsImageAccess();
    if (access.isImage(mpSourcePoint))
        return mpSourcePoint;
    if (access.isImage(mpDestinationPoint))
        return mpDestinationPoint;
    return nullptr;
}

bool NtfsFileOperationManager::loadFileOperationTable(std::size_t index, std::uint32_t* crcAccumulator)
{
    Core::TraceScope scope(kClassName, "loadFileOperationTable");
    NtfsFileOperationTable& table = getTable(index);
    table.clear();
    TOVRA_REQUIRE(mpDriveRecord != nullptr && index < mpDriveRecord->partitions.size());
    const ImagePartitionRecord& partition = mpDriveRecord->partitions[index];
    if (partition.fileOperationOffset == 0)
        return true;

    ClonePoint* point = imagePoint();
    if (point == nullptr || partition.fileOperationOffset < 0)
        raiseInternalError(kNtfsTableLoadFailed, "Unable to load the NTFS file operation table.");
    TovraImageStream image(point);
    BinaryAdapterStream adapter(image);
    if (!adapter.fseek(partition.fileOperationOffset, AbstractStream::kFromStart))
        raiseInternalError(kNtfsTableLoadFailed, "Unable to load the NTFS file operation table.");
    {
        InterleavedStream stream(adapter, 0);
        NtfsDeserialiser reader(crcAccumulator, mpSourcePoint, mpDestinationPoint);
        if (table.load(stream, reader) != 0)
            raiseInternalError(kNtfsTableLoadFailed, "Unable to load the NTFS file operation table.");
    }
    adapter.fseek(partition.startPosition + kPartitionHeaderSize, AbstractStream::kFromStart);
    return true;
}

bool NtfsFileOperationManager::checkFileOperations(std::size_t index, std::uint32_t* crcAccumulator)
{
    Core::TraceScope scope(kClassName, "checkFileOperations");
    NtfsFileOperationTable& table = getTable(index);
    if (!table.hasFileAdditions())
        return true;
    notify([](NtfsFileOperationProgressListener& l) { l.additionsStarted(); });
    const bool result = checkFileAdditionOperations(table, crcAccumulator);
    notify([](NtfsFileOperationProgressListener& l) { l.additionsFinished(); });
    return result;
}

bool NtfsFileOperationManager::checkFileAdditionOperations(NtfsFileOperationTable& table,
                                                          std::uint32_t* crcAccumulator)
{
    PlvTreeNodeDepthFirstIterator it(&table.getFileAdditionsRoot());
    while (PlvTreeNode* node = it.current()) {
        it.next();
        auto* record = dynamic_cast<NtfsFileAdditionRecord*>(node);
        if (record == nullptr || record->isDeleted())
            continue;
        DirectoryEntryProperties& properties = record->getProperties();
        const std::u16string name = properties.getName();
        if (properties.isDirectory()) {
            notify([&](NtfsFileOperationProgressListener& l) { l.addingDirectory(name); });
            continue;
        }
        const std::int64_t size = properties.getSize();
        notify([&](NtfsFileOperationProgressListener& l) { l.addingFile(name, size); });
        if (!checkFileContents(*record, crcAccumulator))
            return false;
    }
    return true;
}

bool NtfsFileOperationManager::checkFileContents(NtfsFileAdditionRecord& record, std::uint32_t* crcAccumulator)
{
    Core::TraceScope scope(kClassName, "checkFileContents");
    if (record.getDataStreams().empty())
        return true;
    ClonePoint* point = imagePoint();
    if (point == nullptr)
        return false;
    TovraImageStream image(point);
    BinaryAdapterStream adapter(image);
    NtfsDeserialiser reader(crcAccumulator, mpSourcePoint, mpDestinationPoint);
    NtfsNewFileStream content(reader);
    std::vector<std::uint8_t> buffer(kCopyPiece);
    for (const DataStreamEntry& entry : record.getDataStreams()) {
        if (!content.open(entry, adapter, kContentSegmentSize))
            return false;
        for (std::int64_t remaining = content.flength(); remaining > 0;) {
            const std::int64_t piece = std::min(remaining, kCopyPiece);
            if (content.fread(buffer.data(), piece) != piece)
                return false;
            remaining -= piece;
        }
    }
    return true;
}

void NtfsFileOperationManager::performFileOperations(std::size_t index, std::uint32_t driveNumber,
                                                     std::uint32_t partitionNumber)
{
    Core::TraceScope scope(kClassName, "performFileOperations");
    NtfsFileOperationTable& table = getTable(index);
    if (table.isEmpty())
        return;
    Filesystem::LfoFilesystemManager* files = fileAccess();
    const std::u16string path = volumePath(driveNumber, partitionNumber);
    Filesystem::FileBasedFilesystemRef filesystem = files != nullptr ? files->getFileBasedFilesystem(path) : nullptr;
    if (!filesystem)
        raiseInternalError(kNtfsMountFailed, "Unable to mount NTFS filesystem.");
    auto* ntfs = dynamic_cast<Filesystem::NTFSFilesystem*>(filesystem.get());
    if (ntfs == nullptr)
        return;
    std::u16string innerPath;
    Filesystem::LfoFilesystemRef view = files->makeFromPath(path, Filesystem::lfoProprietaryOnly, innerPath);
    if (!view)
        raiseInternalError(kNtfsLfoMountFailed, "Unable to mount NTFS LFO filesystem.");

    NtfsSkipSectorReservation& reservation = ntfsSkipSectorReservation();
    reservation.reserve(*ntfs);
    try {
        if (!table.getFileDeletionRecords().empty()) {
            notify([](NtfsFileOperationProgressListener& l) { l.deletionsStarted(); });
            performFileDeletionOperations(table, *ntfs);
            notify([](NtfsFileOperationProgressListener& l) { l.deletionsFinished(); });
        }
        if (table.hasFileAdditions()) {
            notify([](NtfsFileOperationProgressListener& l) { l.additionsStarted(); });
            performFileAdditionOperations(table, *view);
            notify([](NtfsFileOperationProgressListener& l) { l.additionsFinished(); });
        }
    } catch (...) {
        // What was changed stays: the reservation goes and the volume is
        // written out all the same.
        try {
            view->flush();
            reservation.unreserve(*ntfs);
            ntfs->flush();
        } catch (...) {
        }
        throw;
    }
    view->flush();
    reservation.unreserve(*ntfs);
    ntfs->flush();
}

void NtfsFileOperationManager::performFileDeletionOperations(NtfsFileOperationTable& table,
                                                             Filesystem::NTFSFilesystem& ntfs)
{
    Core::TraceScope scope(kClassName, "performFileDeletionOperations");
    if (ntfs.getStreamServer() == nullptr)
        return;
    for (NtfsFileDeletionRecord* record : childrenFirst(table)) {
        const auto& entries = record->getFileDeletionEntries();
        const std::u16string firstName = entries.empty() ? std::u16string() : entries.front().name;
        notify([&](NtfsFileOperationProgressListener& l) { l.deletingFile(firstName); });
        deleteFile(table, *record, ntfs);
    }
}

void NtfsFileOperationManager::deleteFile(const NtfsFileOperationTable& table, NtfsFileDeletionRecord& record,
                                          Filesystem::NTFSFilesystem& ntfs)
{
    Filesystem::NTFSStreamServer& server = *ntfs.getStreamServer();
    const auto inUse = [&server](std::uint64_t number) {
        Filesystem::NTFSMFTRecordHandle handle = server.getMFTRecordHandle(number);
        return handle && handle->isInUse();
    };
    const std::uint64_t main = record.getMainMftno();
    // Each name through its directory: the engine takes the index entry,
    // the name and, with the last name, the file and its clusters. A name
    // in a directory the restore left free (the table deletes it entirely)
    // goes from the file's own record alone.
    for (const FileDeletionEntry& entry : record.getFileDeletionEntries()) {
        if (table.isFileDeletedCompletely(entry.parentMftno) && !inUse(entry.parentMftno)) {
            if (!inUse(main))
                continue;
            Filesystem::NTFSFileHandle file = server.getCollection(main);
            if (!file || !file->deleteFileName(entry.name, entry.parentMftno, 0, true))
                raiseInternalError(kNtfsDeleteFileNameFailed, "Failed to delete an NTFS entry filename.");
            continue;
        }
        Filesystem::DirectoryEntryRef directory = ntfs.getDirectory(entry.parentMftno);
        if (!directory)
            continue;
        Filesystem::FilesystemStatus status;
        directory->deleteChild(status, entry.name);
        if (status.code() != Filesystem::FilesystemStatus::fsOk
            && status.code() != Filesystem::FilesystemStatus::fsDoesNotExist)
            raiseInternalError(kNtfsDeleteChildFailed, "Failed to delete an NTFS directory entry child.");
    }
    if (!record.isComplete())
        return;
    if (record.hasValidObjectId()) {
        if (Filesystem::NTFSObjectIdDatabase* database = ntfs.getObjectIdDatabase())
            database->removeObjectId(record.getObjectId(), record.getMainMftno());
    }
    // A record the restore kept in use; one restored free has no clusters.
    if (inUse(main) && server.checkRecordAllocated(main)) {
        // Names the table did not know keep the file; one left without any
        // name goes whole.
        Filesystem::NTFSFileHandle file = server.getCollection(main);
        if (file && file->getFileNameCount() != 0)
            return;
        file = Filesystem::NTFSFileHandle();
        if (!server.deleteCollection(main))
            raiseInternalError(kNtfsDeleteFileNameFailed, "Failed to delete an NTFS entry filename.");
    }
    for (std::uint64_t mftno : record.getMftnoList()) {
        if (server.checkRecordAllocated(mftno))
            server.deallocateFileRecordNumber(mftno);
    }
}

void NtfsFileOperationManager::performFileAdditionOperations(NtfsFileOperationTable& table,
                                                             Filesystem::LfoFilesystem& view)
{
    Core::TraceScope scope(kClassName, "performFileAdditionOperations");
    PlvTreeNode* lastParent = nullptr;
    Filesystem::LfoDirectoryEntryRef parentDirectory;
    PlvTreeNodeDepthFirstIterator it(&table.getFileAdditionsRoot());
    while (PlvTreeNode* node = it.current()) {
        it.next();
        auto* record = dynamic_cast<NtfsFileAdditionRecord*>(node);
        if (record == nullptr || record->isDeleted())
            continue;
        PlvTreeNode* parent = record->getParent();
        if (parent != lastParent) {
            auto* parentNode = dynamic_cast<NtfsFileAdditionNode*>(parent);
            const std::u16string parentPath = parentNode ? parentNode->getUcs2Pathname() : std::u16string();
            parentDirectory = view.findDirectoryEntry(Filesystem::splitPath(parentPath));
            lastParent = parent;
        }
        if (!parentDirectory || !parentDirectory->isDirectory())
            raiseInternalError(kNtfsParentNotFound, "Failed to find parent directory to add NTFS file/directory to.");

        DirectoryEntryProperties& properties = record->getProperties();
        const std::u16string name = properties.getName();
        Filesystem::LfoDirectoryEntryRef entry;
        if (properties.isDirectory()) {
            notify([&](NtfsFileOperationProgressListener& l) { l.addingDirectory(name); });
            entry = parentDirectory->find(name);
            if (!entry || !entry->isDirectory())
                entry = parentDirectory->createChildDirectory(name, 0);
            if (!entry)
                raiseInternalError(kNtfsCreateFailed, "Failed to create NTFS file/directory.");
            if (!record->getDataStreams().empty())
                createFileAndExtractContents(*parentDirectory, *record);
        } else {
            const std::int64_t size = properties.getSize();
            notify([&](NtfsFileOperationProgressListener& l) { l.addingFile(name, size); });
            createFileAndExtractContents(*parentDirectory, *record);
            entry = parentDirectory->find(name);
            if (!entry)
                raiseInternalError(kNtfsCreateFailed, "Failed to create NTFS file/directory.");
        }
        applyFileProperties(*entry, properties);
    }
}

void NtfsFileOperationManager::createFileAndExtractContents(Filesystem::LfoDirectoryEntry& parent,
                                                           NtfsFileAdditionRecord& record)
{
    Core::TraceScope scope(kClassName, "createFileAndExtractContents");
    if (record.getDataStreams().empty())
        return;
    ClonePoint* point = imagePoint();
    if (point == nullptr)
        raiseInternalError(kNtfsOpenInImageFailed, "Failed to open new NTFS file in image.");
    TovraImageStream image(point);
    BinaryAdapterStream adapter(image);
    NtfsDeserialiser reader(nullptr, mpSourcePoint, mpDestinationPoint);
    NtfsNewFileStream content(reader);
    const std::u16string name = record.getProperties().getName();
    std::vector<std::uint8_t> buffer(kCopyPiece);
    for (const DataStreamEntry& entry : record.getDataStreams()) {
        ClosingStream file{parent.openFile(name, Filesystem::lfoReadWriteTruncateOrCreate,
                                           Filesystem::StreamId(entry.streamType, entry.streamName),
                                           Filesystem::lfoShareAutomatic, Filesystem::lfoIfFound)};
        if (!file.stream)
            raiseInternalError(kNtfsOpenOnDiskFailed, "Failed to open new NTFS file on disk.");
        if (!content.open(entry, adapter, kContentSegmentSize))
            raiseInternalError(kNtfsOpenInImageFailed, "Failed to open new NTFS file in image.");
        for (std::int64_t remaining = content.flength(); remaining > 0;) {
            const std::int64_t piece = std::min(remaining, kCopyPiece);
            if (content.fread(buffer.data(), piece) != piece)
                raiseInternalError(kNtfsReadInImageFailed, "Failed to read new NTFS file in image.");
            if (file.stream->write(buffer.data(), piece) != piece)
                raiseInternalError(kNtfsWriteOnDiskFailed, "Failed to write new NTFS file to disk.");
            remaining -= piece;
        }
        Filesystem::LfoStreamRef finished = std::move(file.stream);
        finished->close();
    }
}

NtfsFileOperationManager* findNtfsFileOperationManager()
{
    return dynamic_cast<NtfsFileOperationManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName(NtfsFileOperationManager::kServiceName));
}

void registerNtfsFileOperationManager(Corvane::CorvaneMgr& manager)
{
    Core::TraceScope scope("registerNtfsFileOperationManager");
    if (manager.getObjectByName(NtfsFileOperationManager::kServiceName) != nullptr)
        return;
    auto* service = new NtfsFileOperationManager();
    if (!manager.addObject(service, false))
        delete service;
}

} // namespace Tovra
