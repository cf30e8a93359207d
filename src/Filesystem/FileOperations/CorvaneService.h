// The level-0 engine service through which the legacy engine reaches the
// file operations by path.
#pragma once

#include "Corvane/CorvaneError.h"
#include "Core/CorvaneObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {
class LfoDirectoryEntry;
class LfoFilesystem;
class LfoStream;
class PathComponents;
class UnifiedLfoFilesystem;
template <class CharT>
class basic_lfo_iostream;
} // namespace Tovra::Filesystem

namespace Tovra::Disk {
class DiskDrive;
class MoveVolumeCallback;
class PartitionNode;
} // namespace Tovra::Disk

namespace Corvane {

class CorvaneMgr;

// Told the running byte total of a copy; false asks the copy to stop.
class FileCopyProgress {
public:
    virtual ~FileCopyProgress() = default;
    virtual bool progress(std::uint64_t bytesCopied) = 0;
};

// One difference found by compareTrees.
struct TreeDifference {
    static constexpr std::uint32_t kSecurity = 1;
    static constexpr std::uint32_t kSize = 2;
    static constexpr std::uint32_t kDirectoryMissing = 4;
    static constexpr std::uint32_t kFileMissing = 8;

    std::u16string sourcePath;
    std::u16string destinationPath;
    std::uint32_t kind = 0;
};

// What createFormattedVolume hands to the formatter: the cluster size (0:
// the engine's choice) and the boot code (empty: the formatter supplies
// boot code of the kind, 0 letting it choose).
struct VolumeFormatOptions {
    std::uint64_t clusterSize = 0;
    std::vector<std::uint8_t> bootCode;
    std::uint64_t bootCodeKind = 0;
};

class CorvaneService : public CorvaneObject {
public:
    // Copy flags.
    static constexpr std::uint32_t kCopyRecursive = 0x08;
    static constexpr std::uint32_t kCopyStopOnError = 0x10;
    static constexpr std::uint32_t kCopyToFileName = 0x20;
    static constexpr std::uint32_t kCopyAttributes = 0x40;
    // Find flags (findFiles) and size flags (totalSize).
    static constexpr std::uint32_t kFindFiles = 0x01;
    static constexpr std::uint32_t kFindDirectories = 0x02;
    static constexpr std::uint32_t kFindRecursive = 0x04;
    static constexpr std::uint32_t kSizeRecursive = 0x08;
    static constexpr std::size_t kTransferBufferSize = 65536;

    using StreamRef = std::shared_ptr<Tovra::Filesystem::LfoStream>;
    using EntryRef = std::shared_ptr<Tovra::Filesystem::LfoDirectoryEntry>;
    // Per source filesystem: entry id to the destination path of its copy.
    using HardLinkRecords = std::map<const Tovra::Filesystem::LfoFilesystem*, std::map<std::uint64_t, std::u16string>>;

    explicit CorvaneService(CorvaneMgr& manager) : mManager(&manager) {}
    // A copy takes the records and the manager.
    CorvaneService(const CorvaneService& other)
        : CorvaneObject(), mHardLinkRecords(other.mHardLinkRecords), mManager(other.mManager)
    {
    }
    CorvaneService& operator=(const CorvaneService&) = delete;
    ~CorvaneService() override;

    // "CorvaneService"
    const char* getName() const override;

    CorvaneMgr& getManager() const noexcept { return *mManager; }

    // Opening by path: the codes 0, 5, 6, 7, 14 or 17; stream is set only on 0.
    int openFileByPath(const std::u16string& path, int mode, StreamRef& stream);
    // 16 without a place; on 0 the place owns a new translating iostream.
    int openFileStream(const std::u16string& path, int mode, Tovra::Filesystem::basic_lfo_iostream<char>** place);

    // Copies the entries of one directory that match pattern into another
    // directory; buffer holds kTransferBufferSize bytes.
    int copyDirectoryContents(const std::u16string& sourceDirectory, const std::u16string& destinationDirectory,
                              Tovra::Filesystem::LfoFilesystem& source, Tovra::Filesystem::LfoFilesystem& destination,
                              std::u16string& pattern, std::u16string& newName, FileCopyProgress* progress,
                              std::uint64_t& total, std::uint32_t flags, std::vector<std::uint8_t>& buffer,
                              std::uint32_t creationAttribute);
    static void copyEntryAttributes(Tovra::Filesystem::LfoDirectoryEntry& destination,
                                    Tovra::Filesystem::LfoDirectoryEntry& source, std::uint32_t flags,
                                    bool withAttributes);
    static EntryRef createDirectoryPath(Tovra::Filesystem::LfoFilesystem& filesystem,
                                        const Tovra::Filesystem::PathComponents& components,
                                        std::uint32_t creationAttribute);

    // Path-level operations; every path is resolved through the
    // file-access manager.
    int copyFiles(const std::u16string& source, const std::u16string& destination, std::uint32_t flags,
                  FileCopyProgress* progress, std::uint32_t creationAttribute);
    int createDirectory(const std::u16string& path, std::uint32_t creationAttribute);
    int deleteFile(const std::u16string& path);
    int deleteDirectory(const std::u16string& path) { return deleteFile(path); }
    int pathExists(const std::u16string& path);
    int findEntry(const std::u16string& path, EntryRef& entry);
    int renameFile(const std::u16string& source, const std::u16string& destination);
    int findFiles(const std::u16string& directory, const std::u16string& pattern, std::uint32_t flags,
                  std::vector<std::u16string>& paths);
    std::uint64_t totalSize(const std::u16string& path, std::uint32_t flags);
    int createHardLink(const std::u16string& linkPath, const std::u16string& existingPath);
    int createHardLink(const std::u16string& linkPath, const std::u16string& existingPath,
                       const std::u16string& value);
    bool compareTrees(const std::u16string& source, const std::u16string& destination,
                      std::vector<TreeDifference>& differences);

    using VolumeRef = std::shared_ptr<Tovra::Disk::PartitionNode>;
    static constexpr std::uint64_t kNoPosition = ~std::uint64_t{0};
    static constexpr std::size_t kBiosBootCodeSize = 446;

    // A new active volume of the disk's container (its second one for a disk
    // of media type other than 0), formatted with the filesystem kind as
    // format type (0 to 3: the FAT kinds; larger: on an NTFS node) and
    // labelled, then hidden. Start and maximum size in bytes within the container's
    // data area, both kNoPosition for the whole free space. Empty when
    // anything fails; a volume made on the way is deleted again.
    VolumeRef createFormattedVolume(const std::shared_ptr<Tovra::Disk::DiskDrive>& disk, std::int32_t kind,
                                    const std::u16string& label, const VolumeFormatOptions& options,
                                    std::uint64_t start, std::uint64_t size);
    // Lays a fresh MBR scheme (disk format 13 only) on the disk, with the
    // 446 bytes of boot code when asked, keeping the disk's ids. False when
    // no scheme was laid.
    bool initialiseBiosDisk(const std::shared_ptr<Tovra::Disk::DiskDrive>& disk, std::int32_t diskFormat,
                            const std::uint8_t* bootCode, bool withBootCode);
    // One character per volume: a letter, "*" for the first free one, "-"
    // to leave the volume alone; a short text is padded with "*".
    void assignDriveLetters(const std::vector<VolumeRef>& volumes, const std::string& letters);
    // True when a mount of the program's own engines on the volume was
    // released; never for a filesystem served by the running system.
    bool releaseVolumeMount(const std::shared_ptr<Tovra::Filesystem::UnifiedLfoFilesystem>& filesystem,
                            const std::u16string& volumeId);

    // Codes of the returned object: 0 done, 1 no move callback, 2 no
    // container or no volume on the disk, 3 no volume with the given start
    // and size (start and size in blocks of the disk), 4 the container did
    // not make the change.
    CorvaneReturnRef moveVolume(std::int32_t disk, std::uint64_t start, std::uint64_t size, std::int64_t shift,
                                Tovra::Disk::MoveVolumeCallback* callback);
    CorvaneReturnRef resizeVolume(std::int32_t disk, std::uint64_t start, std::uint64_t size, std::uint64_t newSize);
    // From "C" to "Z" the first letter not in use, or "-".
    static char firstFreeDriveLetter();
    static bool isDriveLetterInUse(char letter);

    // A filesystem status code as a service code.
    static int statusToReturnCode(std::int32_t status) noexcept;

    const HardLinkRecords& getHardLinkRecords() const noexcept { return mHardLinkRecords; }

private:
    int resolve(const std::u16string& path, std::shared_ptr<Tovra::Filesystem::LfoFilesystem>& filesystem,
                std::u16string& volumeString, std::u16string& innerPath, int splitFailure = 6);
    int resolvePair(const std::u16string& source, const std::u16string& destination,
                    std::shared_ptr<Tovra::Filesystem::LfoFilesystem>& from, std::u16string& fromInner,
                    std::shared_ptr<Tovra::Filesystem::LfoFilesystem>& to, std::u16string& toInner);
    int createHardLinkWith(const std::u16string& linkPath, const std::u16string& existingPath,
                           const std::u16string* value);

    HardLinkRecords mHardLinkRecords;
    CorvaneMgr* mManager;
};

} // namespace Corvane
