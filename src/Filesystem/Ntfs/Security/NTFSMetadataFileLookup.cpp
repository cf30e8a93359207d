#include "Filesystem/Ntfs/Security/NTFSMetadataFileLookup.h"

#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"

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

} // namespace Tovra::Filesystem
