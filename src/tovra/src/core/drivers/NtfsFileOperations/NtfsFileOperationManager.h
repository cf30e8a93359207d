// The service "NtfsFileOperationManager": keeps one file-operation table per
// partition of the image being read, loads a partition's table from the
// image, checks that the added files read back, and applies a table to a
// restored NTFS volume (deletions first, then additions).
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra {

namespace Filesystem {
class LfoDirectoryEntry;
class LfoFilesystem;
class NTFSFilesystem;
} // namespace Filesystem

class ClonePoint;
class NtfsFileAdditionRecord;
class NtfsFileDeletionRecord;
class NtfsFileOperationProgressListener;
class NtfsFileOperationTable;
class ImageDriveRecord;

class NtfsFileOperationManager : public Corvane::CorvaneObject {
public:
    static constexpr const char* kServiceName = "NtfsFileOperationManager";

    NtfsFileOperationManager();
    ~NtfsFileOperationManager() override;

    const char* getName() const override { return kServiceName; }

    // Made empty when missing.
    NtfsFileOperationTable& getTable(std::size_t index);
    const ImageDriveRecord* getDriveRecord() const { return mpDriveRecord.get(); }
    void setDriveRecord(const ImageDriveRecord& record);

    void addListener(NtfsFileOperationProgressListener* listener);
    void removeListener(NtfsFileOperationProgressListener* listener);

    void setSourcePoint(ClonePoint* point) { mpSourcePoint = point; }
    void setDestinationPoint(ClonePoint* point) { mpDestinationPoint = point; }
    ClonePoint* getSourcePoint() const { return mpSourcePoint; }
    ClonePoint* getDestinationPoint() const { return mpDestinationPoint; }

    // True; failures are raised (28010 for a table that cannot be read).
    bool loadFileOperationTable(std::size_t index, std::uint32_t* crcAccumulator);
    bool checkFileOperations(std::size_t index, std::uint32_t* crcAccumulator);
    // Disk and partition counted from 0.
    void performFileOperations(std::size_t index, std::uint32_t driveNumber, std::uint32_t partitionNumber);
    void reset();

private:
    ClonePoint* imagePoint() const;
    bool checkFileAdditionOperations(NtfsFileOperationTable& table, std::uint32_t* crcAccumulator);
    bool checkFileContents(NtfsFileAdditionRecord& record, std::uint32_t* crcAccumulator);
    void performFileDeletionOperations(NtfsFileOperationTable& table, Filesystem::NTFSFilesystem& ntfs);
    void deleteFile(const NtfsFileOperationTable& table, NtfsFileDeletionRecord& record,
                    Filesystem::NTFSFilesystem& ntfs);
    void performFileAdditionOperations(NtfsFileOperationTable& table, Filesystem::LfoFilesystem& view);
    void createFileAndExtractContents(Filesystem::LfoDirectoryEntry& parent, NtfsFileAdditionRecord& record);

    template <class Call>
    void notify(Call call);

    std::unique_ptr<ImageDriveRecord> mpDriveRecord;
    std::vector<std::unique_ptr<NtfsFileOperationTable>> mTables;
    std::vector<NtfsFileOperationProgressListener*> mProgressListeners;
    ClonePoint* mpSourcePoint = nullptr;
    ClonePoint* mpDestinationPoint = nullptr;
};

// The registered manager, or null.
NtfsFileOperationManager* findNtfsFileOperationManager();
// Registers a new manager with the service manager unless one is registered.
void registerNtfsFileOperationManager(Corvane::CorvaneMgr& manager);

} // namespace Tovra
