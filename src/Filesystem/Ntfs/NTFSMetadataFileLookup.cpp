#include "Filesystem/Ntfs/NTFSMetadataFileLookup.h"

#include "Filesystem/Status/FilesystemStatus.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

namespace Tovra::Filesystem {

std::optional<std::uint64_t> lookUpMetadataFile(NTFSFilesystem* filesystem, std::uint64_t directoryRecord,
                                                const std::u16string& name)
{
    NTFSIndexServer* server = filesystem ? filesystem->getIndexServer() : nullptr;
    if (!server || name.empty() || name.size() > 255)
        return std::nullopt;
    NTFSIndexHandle directory = server->getIndex(directoryRecord, u"$I30");
    if (!directory)
        return std::nullopt;
    NTFSDirectoryEntry key(name);
    NTFSIndexCursorHandle cursor = directory->getCursor(directory);
    const auto found = cursor->findEntryEQ(key.getIndexEntry());
    if (!found)
        return std::nullopt;
    return NTFSDirectoryEntry(found).getRecordNumber();
}

bool nameNewMetadataFile(NTFSFilesystem* filesystem, std::uint64_t recordNumber, std::uint64_t parentReference,
                         const std::u16string& name, std::uint16_t recordFlags, std::uint32_t attributes,
                         std::uint32_t nameAttributes)
{
    NTFSStreamServer* server = filesystem ? filesystem->getStreamServer() : nullptr;
    NTFSFileHandle file = server ? server->getCollection(recordNumber) : NTFSFileHandle();
    if (!file)
        return false;
    if (recordFlags != 0) {
        NTFSMFTRecordHandle record = server->getMFTRecordHandle(recordNumber);
        if (!record)
            return false;
        record->setFlags(static_cast<std::uint16_t>(record->getFlags() | recordFlags));
    }
    file->getStandardInformation()->setFileAttributes(attributes);
    FilesystemStatus status;
    const auto entry = filesystem->addFileNameToDirectoryAndCollection(status, parentReference, name, recordNumber,
                                                                       nameAttributes, 0, 0, false, {}, u"");
    return entry && status.ok();
}

NTFSIndexHandle createNewComplexViewFile(NTFSFilesystem* filesystem, const std::u16string& indexName,
                                         std::int32_t comparatorRule, const std::u16string& fileName,
                                         std::uint64_t parentReference)
{
    NTFSIndexServer* server = filesystem ? filesystem->getIndexServer() : nullptr;
    NTFSIndexHandle index = server ? server->createComplexIndex(indexName, comparatorRule, 0, 0) : NTFSIndexHandle();
    // View index, system and hidden.
    if (!index ||
        !nameNewMetadataFile(filesystem, index->getMftRecordNumber(), parentReference, fileName, 0x0004, 0x20000006,
                             0x20000006))
        return {};
    return index;
}

} // namespace Tovra::Filesystem
