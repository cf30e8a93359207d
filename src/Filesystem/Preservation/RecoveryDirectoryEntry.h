// One preserved file of a recovery filesystem: where it came from, where it
// is to be recreated, its attributes and its run of logical sectors.
#pragma once

#include "Filesystem/Lfo/DirectoryEntryDescriptor.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/DateTime.h"

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class RecoverySectorManager;

// Narrow text for the diagnostics: units above 0x7F are left out.
std::string recoveryDisplayText(const std::u16string& text);

class RecoveryDirectoryEntry : public DirectoryEntryDescriptor {
public:
    RecoveryDirectoryEntry(DirectoryEntryDescriptor& descriptor, const std::u16string& originalPath,
                           bool hasRestorePathAndName, const std::u16string& restorePath,
                           const std::u16string& restoreName, std::uint64_t proprietaryValue,
                           std::uint64_t logicalStart, std::uint64_t sectorCount, std::uint64_t dataOffset,
                           RecoverySectorManager& sectorManager);
    // One entry record of a persistence file.
    RecoveryDirectoryEntry(Utilities::BinaryStreamDeserialiser& in, RecoverySectorManager& sectorManager);
    RecoveryDirectoryEntry(const RecoveryDirectoryEntry&) = default;
    RecoveryDirectoryEntry& operator=(const RecoveryDirectoryEntry&) = default;
    ~RecoveryDirectoryEntry() override;

    void saveState(Utilities::BinaryStreamSerialiser& out) const;

    std::u16string getName() override;
    bool hasAlternateName() override;
    std::u16string getAlternateName() override;
    std::int64_t getSize() override { return static_cast<std::int64_t>(mSize); }
    Utilities::DateTime getModifiedDateTime() override { return mModifiedTime; }
    Utilities::DateTime getLastAccessedDateTime() override { return mLastAccessTime; }
    Utilities::DateTime getCreationDateTime() override { return mCreationTime; }
    bool isHidden() override { return mIsHidden; }
    bool isSystem() override { return mIsSystem; }
    bool isReadable() override { return mIsReadable; }
    bool isWritable() override { return mIsWritable; }
    bool isExecutable() override { return mIsExecutable; }
    bool isArchive() override { return mIsArchive; }
    bool isFile() override { return mIsFile; }
    bool isDirectory() override { return mIsDirectory; }

    // The physical ranges that hold the data, in logical order.
    bool getFirstExtent(std::int64_t& physicalStart, std::int64_t& count);
    bool getNextExtent(std::int64_t& physicalStart, std::int64_t& count);
    // Reads file data; not checked against the size.
    void readAt(std::uint64_t offset, void* buffer, std::uint64_t count);

    // An empty name removes the restore location.
    void setRestorePathAndName(const std::u16string& path, const std::u16string& name);
    void setProprietaryValue(std::uint64_t value) noexcept { mProprietaryValue = value; }
    void setLogicalStart(std::uint64_t start) noexcept { mLogicalStart = start; }

    const std::u16string& getOriginalPath() const noexcept { return mOriginalPath; }
    const std::u16string& getOriginalName() const noexcept { return mOriginalName; }
    bool hasRestorePathAndName() const noexcept { return mHasRestorePathAndName; }
    const std::u16string& getRestorePath() const noexcept { return mRestorePath; }
    const std::u16string& getRestoreName() const noexcept { return mRestoreName; }
    // The original file's short name, whatever the restore name.
    bool hasOriginalAlternateName() const noexcept { return mHasAlternateName; }
    const std::u16string& getOriginalAlternateName() const noexcept { return mAlternateName; }
    std::uint64_t getProprietaryValue() const noexcept { return mProprietaryValue; }
    std::uint64_t getLogicalStart() const noexcept { return mLogicalStart; }
    std::uint64_t getSectorCount() const noexcept { return mSectorCount; }
    std::uint64_t getDataOffset() const noexcept { return mDataOffset; }
    std::u16string getOriginalFullPath() const;
    std::u16string getRestoreFullPath() const;

    void diagnosticDisplay();

private:
    RecoverySectorManager* mSectorManager;
    std::u16string mOriginalPath;
    bool mHasRestorePathAndName = false;
    std::u16string mRestorePath;
    std::uint64_t mProprietaryValue = 0;
    std::uint64_t mLogicalStart = 0;
    std::uint64_t mSectorCount = 0;
    std::uint64_t mDataOffset = 0;
    std::u16string mOriginalName;
    std::u16string mRestoreName;
    bool mHasAlternateName = false;
    std::u16string mAlternateName;
    std::uint64_t mSize = 0;
    Utilities::DateTime mModifiedTime;
    Utilities::DateTime mLastAccessTime;
    Utilities::DateTime mCreationTime;
    bool mIsHidden = false;
    bool mIsSystem = false;
    bool mIsReadable = false;
    bool mIsWritable = false;
    bool mIsExecutable = false;
    bool mIsArchive = false;
    bool mIsFile = false;
    bool mIsDirectory = false;
    std::uint64_t mExtentCursor = ~std::uint64_t{0};
};

} // namespace Tovra::Filesystem
