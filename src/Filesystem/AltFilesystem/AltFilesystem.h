// A volume mounted by the portable library's ext2/ext3 engine, behind the
// framework's volume interface.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/Disk.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"

#include <cstdint>
#include <memory>
#include <string>

class AError;
class FileSystem;

namespace Tovra::Filesystem {

// The framework's status for a library error, with its message and note.
void setStatusFromError(FilesystemStatus& status, const AError& error);
// The library error's message and note as an error payload.
std::shared_ptr<Core::GenericError> errorDetail(const AError& error);

// The library's type numbers and the framework's format types.
FilesystemFormatType imglibFormatType(std::uint32_t type);
std::uint32_t fsfImglibType(FilesystemFormatType format);

class AltFilesystem : public FileBasedFilesystem {
public:
    explicit AltFilesystem(const VolumeRef& volume);
    ~AltFilesystem() override;

    bool mount(std::int32_t mountType, std::int32_t forceType);
    // Why the last mount failed, in the library's words; empty when it did
    // not fail or gave no reason.
    std::shared_ptr<Core::GenericError> getMountError() const { return mMountError; }
    bool create(FilesystemStatus& status, const std::u16string& label, FilesystemFormatType format);
    bool needsCheck();

    DirectoryEntryRef getRootDirectory() override;
    std::u16string getVolumeName() override;
    void setChkdskBit(FilesystemStatus& status) override;
    std::ostream& diagnosticDisplay(std::ostream& out) override;
    void promoteReadOnlyToReadWrite(FilesystemStatus& status) override;
    std::int32_t getMountType() override;
    std::int32_t getForceType() override { return mForceType; }
    bool checkConsistency(FilesystemStatus& status) override;
    bool isCaseSensitive() override;
    bool isNtfs() override { return false; }
    bool supportsHardLinks() override { return false; }
    bool supportsLongFileNames() override { return true; }
    std::int64_t getMaximumFileSize() override { return 0x7FFFFFFFFFFFFFFF; }
    std::int64_t getTotalBytes(FilesystemStatus& status) override;
    std::int64_t getFreeBytes(FilesystemStatus& status) override;
    ResizeLimits getResizeLimits() override;
    bool canResize(std::int64_t newSize) override { return false; }
    std::uint64_t getClusterBaseInSectors() override;
    std::uint64_t getClusterSize() override;
    std::uint64_t getTotalDataClusters() override { return 0; }
    void reserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount) override {}
    void unreserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount) override {}
    const VolumeRef& getVolume() override { return mVolume; }
    FilesystemFormatType getFilesystemFormat() override;
    void flush() override {}
    void close() override;
    bool resize(std::int64_t newSize) override { return false; }
    bool updateBackupBootSector() override { return true; }
    bool updateSid(const std::vector<std::uint8_t>& oldSid, const std::vector<std::uint8_t>& newSid,
                   std::int32_t mode) override
    {
        return true;
    }
    void doSetVolumeName(FilesystemStatus& status, const std::u16string& label) override;

    FileSystem* engine() const { return mEngine; }

private:
    std::uint64_t volumeSectors() const;

    VolumeRef mVolume;
    ::Disk mDisk;
    FileSystem* mEngine = nullptr;
    std::int32_t mForceType = 0;
    std::shared_ptr<Core::GenericError> mMountError;
};

} // namespace Tovra::Filesystem
