// The catalogue of a recovery filesystem: the preserved files of a disk that
// a restore overwrites, their data in sectors the restore leaves alone, and
// the two alternating persistence files "FPMFILE1.DAT" and "FPMFILE2.DAT".
#pragma once

#include "Disk/Drive/DiskDrive.h"
#include "Filesystem/Lfo/LfoDirectoryEntry.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Preservation/RecoveryDirectoryEntry.h"
#include "Filesystem/Preservation/RecoverySectorManager.h"
#include "Utilities/Properties/BinaryStream.h"

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

struct RecoveryExtent {
    std::int64_t first = 0;
    std::int64_t count = 0;
};
using RecoveryExtentList = std::vector<RecoveryExtent>;

// What a catalogue is matched to a disk by: its number, its size and its
// MBR signature or GPT disk GUID.
struct RecoveryDiskIdentity {
    std::uint32_t diskId = 0;
    std::uint64_t totalSectors = 0;
    std::array<std::uint8_t, 16> signature{};

    static RecoveryDiskIdentity of(Disk::DiskDrive& drive);
    bool operator==(const RecoveryDiskIdentity&) const = default;
};

class RecoveryFilesystem {
public:
    static constexpr std::uint32_t kMagic = 0x52564352;
    static constexpr std::uint32_t kVersion = 4;

    // A new, empty catalogue; nothing is written until the first write.
    RecoveryFilesystem(Disk::DiskDriveRef disk, LfoFilesystemRef volume, LfoDirectoryEntryRef directory);
    // Read from a persistence file (fileIndex 0 or 1); format errors raise.
    RecoveryFilesystem(Disk::DiskDriveRef disk, LfoFilesystemRef volume, LfoDirectoryEntryRef directory,
                       Utilities::BinaryStream& stream, int fileIndex);
    RecoveryFilesystem(const RecoveryFilesystem&) = delete;
    RecoveryFilesystem& operator=(const RecoveryFilesystem&) = delete;
    ~RecoveryFilesystem();

    // The newer sound persistence file whose disk is present, or null. A
    // short or damaged file is passed over for the other one.
    static std::shared_ptr<RecoveryFilesystem> makeFromPersistenceStore(const LfoFilesystemRef& volume,
                                                                        const LfoDirectoryEntryRef& directory);
    // Whether both frame blocks are sound and carry the same generation.
    static bool isValidPersistenceStream(Utilities::BinaryStream& stream, std::uint32_t& generation,
                                         RecoveryDiskIdentity& identity);
    // 1 for "FPMFILE2.DAT" in any case, else 0.
    static int getFileNameIndex(const std::u16string& name);
    static const std::u16string& getFileName(int index);

    void addDirectoryEntry(DirectoryEntryDescriptor& descriptor, const std::u16string& originalPath,
                           bool hasRestorePathAndName, const std::u16string& restorePath,
                           const std::u16string& restoreName, std::uint64_t proprietaryValue,
                           const RecoveryExtentList& extents, std::uint64_t dataOffset);
    void deleteDirectoryEntry(std::size_t index);
    void setDirectoryEntryRestorePathAndName(std::size_t index, const std::u16string& path, const std::u16string& name);
    void setDirectoryEntryProprietaryValue(std::size_t index, std::uint64_t value);

    std::size_t getDirectoryEntryCount() const noexcept { return mEntries.size(); }
    RecoveryDirectoryEntry& getDirectoryEntry(std::size_t index) { return mEntries[index]; }
    RecoveryDirectoryEntry* findDirectoryEntryByOriginalPath(const std::u16string& path, std::size_t* index = nullptr);
    RecoveryDirectoryEntry* findDirectoryEntryByRestorePath(const std::u16string& path, std::size_t* index = nullptr);
    RecoveryDirectoryEntry* getFirstDirectoryEntryInRestoreOrder();
    RecoveryDirectoryEntry* getNextDirectoryEntryInRestoreOrder();

    void markExtentFree(const RecoveryExtent& extent);
    void markExtentInUse(const RecoveryExtent& extent);
    // Moves preserved data on the disk, then writes the catalogue.
    void moveExtent(std::int64_t currentPos, std::int64_t newPos, std::int64_t length);
    std::int64_t findNextForwardRunFree(std::int64_t sector, std::int64_t& start) const;
    std::int64_t findNextForwardRunInUse(std::int64_t sector, std::int64_t& start) const;
    std::int64_t getBytesPerSector() const { return mSectorManager.getBytesPerSector(); }
    std::int64_t getTotalBytes() const { return mSectorManager.getTotalLogicalSectors() * getBytesPerSector(); }
    std::uint32_t getDiskId() const noexcept { return mIdentity.diskId; }
    const RecoveryDiskIdentity& getDiskIdentity() const noexcept { return mIdentity; }
    std::uint32_t getGeneration() const noexcept { return mGeneration; }
    int getCurrentFileIndex() const noexcept { return mCurrentFileIndex; }

    // The disk's identity read again (a new partition table gives a new
    // signature); a catalogue already written is written again with it, in
    // both files.
    void refreshDiskIdentity();
    void ensurePersistence();
    void updatePersistenceIfPersisted();
    // Writes the other file with the next generation, cut to its length and
    // flushed to the medium.
    void updatePersistence();
    void deletePersistence();
    void saveStateToStream(Utilities::BinaryStream& stream, int fileIndex);

    void diagnosticDisplay();

private:
    void indexEntry(std::size_t index);
    void forgetSavedLayouts() noexcept { mSavedLayouts = {0, 0}; }

    LfoFilesystemRef mVolume;
    LfoDirectoryEntryRef mDirectory;
    RecoverySectorManager mSectorManager;
    std::vector<RecoveryDirectoryEntry> mEntries;
    std::map<std::u16string, std::size_t> mOriginalPathIndex;
    std::map<std::u16string, std::size_t> mRestorePathIndex;
    std::map<std::u16string, std::size_t>::iterator mRestoreOrderCursor;
    RecoveryDiskIdentity mIdentity;
    std::uint32_t mGeneration = 0;
    int mCurrentFileIndex = 1;
    std::array<std::uint64_t, 2> mSavedLayouts{0, 0};
};

using RecoveryFilesystemRef = std::shared_ptr<RecoveryFilesystem>;

} // namespace Tovra::Filesystem
