// The portable library's filesystem interface: one engine per volume, over
// a sector range of a disk, with files and directories as small handles.
#pragma once

#include "Filesystem/AltFilesystem/imglib/fs/EntryRecord.h"

#include <cstdint>
#include <string>
#include <vector>

class Disk;
class DirMap;
class Progress;
class SpaceEstimate;

// One numbered item of a volume transfer.
struct TransferItem {
    std::uint32_t id = 0;
    std::uint64_t size = 0;
};
using TransferItemList = std::vector<TransferItem>;

struct ReservedExtent {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
};

// A region the volume keeps for an embedded partition; fixed 1 and all
// zero means there is none.
struct EmbeddedPartition {
    std::uint64_t start = 0;
    std::uint32_t count = 0;
    std::uint64_t contentsAt = 0;
    std::uint32_t moveCount = 0;
    std::uint8_t fixed = 1;
};

// What the tree walk hands each file to.
class TreeDigest {
public:
    virtual ~TreeDigest() = default;
    virtual void reset() = 0;
    virtual void add(const void* bytes, std::uint32_t count) = 0;
    virtual std::uint64_t value() = 0;
    virtual void announceDirectory(const std::string& path) = 0;
    virtual void emitLine(const std::string& line) = 0;
    virtual bool skipDirectoryData() { return false; }
};

enum FileSystemOpenFlag : std::uint32_t {
    kOpenReadOnly = 1,
    kOpenForce = 2,
};

enum SeekOrigin : int {
    kSeekStart = 0,
    kSeekCurrent = 1,
    kSeekEnd = 2,
};

class FileSystem {
public:
    FileSystem(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount, std::uint32_t flags);
    FileSystem(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount, const EmbeddedPartition* embedded);
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    virtual ~FileSystem();

    virtual void shutdown() = 0;
    virtual std::uint32_t getType() = 0;
    virtual void getSizeLimits(std::uint64_t& usedBytes, std::uint64_t& largestBytes) = 0;
    virtual std::uint32_t getFreeSectors() = 0;
    virtual std::uint32_t getSectorsPerBlock() = 0;
    virtual std::string getVolumeLabel() = 0;
    virtual void setVolumeLabel(const std::string& label) = 0;
    virtual std::string getVolumeId() = 0;
    virtual bool needsCheck() = 0;
    virtual void setNeedsCheck(bool needed) = 0;
    virtual std::uint64_t reserveSectors(std::uint64_t count, std::uint64_t start) = 0;
    virtual std::vector<ReservedExtent> getReservedExtents() = 0;
    virtual std::uint64_t translateSector(std::uint64_t sector) = 0;
    virtual void unreserveSectors(std::uint64_t start, std::uint64_t count) = 0;
    virtual int openFileByNumber(std::uint32_t number) = 0;
    virtual int openFile(const std::string& path) = 0;
    virtual void closeFile(int handle) = 0;
    virtual TransferItemList getFileItems(int handle) = 0;
    virtual std::uint32_t readFileItem(int handle, std::uint32_t id, std::uint32_t size, void* buffer,
                                       bool& done) = 0;
    virtual std::uint32_t writeFileItem(int handle, std::uint32_t id, std::uint32_t count, const void* data) = 0;
    // Reads the file as it stands from its position, holes as zeros at
    // their offsets (a sparse file's data never shifts).
    virtual std::uint32_t readFile(int handle, std::uint32_t count, void* buffer, bool* endOfFile) = 0;
    virtual std::uint32_t writeFile(int handle, std::uint32_t count, const void* buffer) = 0;
    virtual void seekFile(int handle, std::int64_t offset, int whence) = 0;
    virtual void statFile(int handle, EntryRecord& record) = 0;
    virtual void setFileSize(int handle, std::uint64_t size) = 0;
    virtual std::uint64_t getFileSector(int handle, std::uint64_t offset) = 0;
    virtual std::uint64_t blocksToSectors(std::uint64_t blocks) { return blocks * getSectorsPerBlock(); }
    virtual int openDirectory(const std::string& path) = 0;
    virtual void closeDirectory(int handle) = 0;
    virtual bool readDirectory(int handle, EntryRecord& record) = 0;
    virtual bool isRoot(const EntryRecord& record) = 0;
    virtual void create(const std::string& path, std::uint64_t size, std::uint64_t time, std::uint16_t attributes,
                        bool directory) = 0;
    virtual void remove(const std::string& path) = 0;
    virtual int createForTransfer(const std::string& path, std::uint64_t size, const TransferItemList& items) = 0;
    virtual TransferItemList getTransferItems() = 0;
    virtual std::uint32_t readTransferItem(std::uint32_t id, void* buffer, std::uint32_t count) = 0;
    virtual std::uint32_t writeTransferItem(std::uint32_t id, const void* data, std::uint32_t count) = 0;
    virtual DirMap& buildDirectoryMap() = 0;
    virtual const SpaceEstimate& getSpaceEstimate() = 0;
    virtual int createFromEntry(const EntryRecord& entry, std::uint32_t parent, const TransferItemList& items) = 0;
    virtual void fixBootBlock() = 0;
    virtual void walkTree(TreeDigest& digest) = 0;

    // Sectors relative to the volume; past its end: error 111; a write
    // on a read-only volume: error 107.
    void readSectors(std::uint64_t sector, std::uint64_t count, void* buffer);
    void writeSectors(std::uint64_t sector, std::uint64_t count, const void* buffer);
    // Overlap-safe, in chunks of 1024 sectors.
    void relocateSectors(std::uint64_t from, std::uint32_t count, std::uint64_t to);

    Disk* disk() const { return mDisk; }
    std::uint64_t startSector() const { return mStartSector; }
    std::uint64_t sectorCount() const { return mSectorCount; }
    std::uint32_t flags() const { return mFlags; }
    bool isReadOnly() const { return (mFlags & kOpenReadOnly) != 0; }
    void setProgress(Progress* progress) { mProgress = progress; }
    Progress* progress() const { return mProgress; }
    EmbeddedPartition& embedded() { return mEmbedded; }

protected:
    std::string locationNote(std::uint64_t sector);

private:
    Disk* mDisk;
    std::uint64_t mStartSector;
    std::uint64_t mSectorCount;
    std::uint32_t mFlags;
    Progress* mProgress = nullptr;
    EmbeddedPartition mEmbedded;
};

