// What the NTFS file-operation manager needs of its neighbours: the
// compressor of a clone point, the own NTFS engine (volume, MFT records,
// attributes, object ids, directories), the file-access layer's views of a
// volume, file preservation's sectors to skip on such a volume and the
// interface's progress window. None of them is built yet: the defaults
// answer as a machine without them (no volume can be mounted, no sectors
// are kept, no progress window exists).
#pragma once

#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/Status/FilesystemStatus.h"
#include "Utilities/Properties/DateTime.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

class ClonePoint;
class tvCompressor;

// --- the own NTFS engine ----------------------------------------------------------

class NTFSMFTRecord {
public:
    virtual ~NTFSMFTRecord() = default;
    virtual bool isInUse() = 0;
};

class NTFSAttributeRangeCollection {
public:
    virtual ~NTFSAttributeRangeCollection() = default;
    // True when a file-name attribute of that name under that parent was
    // found and deleted (in any name space with anyNameSpace).
    virtual bool deleteFileName(const std::u16string& name, std::uint64_t parentMftno, int nameSpace,
                                bool anyNameSpace) = 0;
};

class NTFSObjectIdDatabase {
public:
    virtual ~NTFSObjectIdDatabase() = default;
    virtual bool removeObjectId(const std::array<std::uint8_t, 16>& objectId, std::uint64_t mftno) = 0;
};

// A directory of the volume as the engine gives it by record number.
class NTFSDirectoryEntry {
public:
    virtual ~NTFSDirectoryEntry() = default;
    virtual void deleteChild(Filesystem::FilesystemStatus& status, const std::u16string& name) = 0;
};

class NTFSStreamServer {
public:
    virtual ~NTFSStreamServer() = default;
    virtual std::shared_ptr<NTFSMFTRecord> getMFTRecordHandle(std::uint64_t mftno) = 0;
    virtual std::shared_ptr<NTFSAttributeRangeCollection> getCollection(std::uint64_t mftno) = 0;
    virtual bool isMFTRecordInUse(std::uint64_t mftno) = 0;
    virtual void deallocateFileRecordNumber(std::uint64_t mftno) = 0;
};

// A mounted filesystem; the NTFS engine's volumes are NTFSFilesystems.
class MountedFilesystem {
public:
    virtual ~MountedFilesystem() = default;
    virtual void flush() = 0;
};

class NTFSFilesystem : public MountedFilesystem {
public:
    // Null when the volume has none.
    virtual NTFSStreamServer* getStreamServer() = 0;
    // The directory of that record (the root for 5); null when it cannot be resolved.
    virtual std::shared_ptr<NTFSDirectoryEntry> getDirectory(std::uint64_t mftno) = 0;
    virtual std::shared_ptr<NTFSObjectIdDatabase> getObjectIdDatabase() = 0;
};

// --- the file-access view of a volume ------------------------------------------------

// An open stream of a new file.
class AddedFileStream {
public:
    virtual ~AddedFileStream() = default;
    virtual std::int64_t write(const void* bytes, std::int64_t length) = 0;
    virtual void close() = 0;
};

class VolumeViewEntry {
public:
    virtual ~VolumeViewEntry() = default;
    virtual bool isDirectory() = 0;
    virtual std::shared_ptr<VolumeViewEntry> find(const std::u16string& name) = 0;
    virtual std::shared_ptr<VolumeViewEntry> createChildDirectory(const std::u16string& name) = 0;
    // Open mode 0: the unnamed data stream creates the file (replacing one of
    // that name); a named stream is made on the existing file. Null when
    // nothing can be opened.
    virtual std::shared_ptr<AddedFileStream> openFile(const std::u16string& name, std::uint32_t streamType,
                                                      const std::u16string& streamName) = 0;
    virtual void setArchive(bool value) = 0;
    virtual void setHidden(bool value) = 0;
    virtual void setSystem(bool value) = 0;
    virtual void setReadable(bool value) = 0;
    virtual void setWritable(bool value) = 0;
    virtual void setCreationDateTime(Utilities::DateTime time) = 0;
    virtual void setLastAccessDateTime(Utilities::DateTime time) = 0;
    virtual void setModifiedDateTime(Utilities::DateTime time) = 0;
};

class VolumeView {
public:
    virtual ~VolumeView() = default;
    // The root for no components; null when the path does not lead to an entry.
    virtual std::shared_ptr<VolumeViewEntry> findDirectoryEntry(const Filesystem::PathComponents& path) = 0;
};

// --- the services -------------------------------------------------------------------

class NtfsFileOperationNeighbours {
public:
    virtual ~NtfsFileOperationNeighbours();

    // The point's compression level ("Tovra::FlagExplode") and compressor.
    virtual int explodeLevel(ClonePoint* point);
    virtual tvCompressor& compressor(ClonePoint* point);

    // The mounted filesystem of a volume path such as 1:2:\ (no file-access
    // layer yet: null).
    virtual std::shared_ptr<MountedFilesystem> getFileBasedFilesystem(const std::u16string& path);
    virtual std::shared_ptr<VolumeView> makeFromPath(const std::u16string& path);
    // Reserves and releases the sectors file preservation keeps (none yet).
    virtual void reserveSkipSectors(NTFSFilesystem& ntfs);
    virtual void unreserveSkipSectors(NTFSFilesystem& ntfs);
    // The progress window's current file (no window yet: nothing shown).
    virtual void notifyFileClone(std::uint64_t number, const char* name);
};

NtfsFileOperationNeighbours& ntfsFileOperationNeighbours();
// Installs neighbours (tests); null puts the defaults back.
void setNtfsFileOperationNeighbours(std::shared_ptr<NtfsFileOperationNeighbours> neighbours);

} // namespace Tovra
