// One NTFS volume of the engine: the geometry taken from its boot sector,
// its sector and cluster I/O, and the components built over it. Defined in
// Volume/, above the $Extend and $Secure databases it opens.
#pragma once

#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"
#include "Filesystem/Ntfs/NTFSFormatLayout.h"
#include "Filesystem/Ntfs/NTFSIndex.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSAttributeDefinitionArray;
class NTFSClusterServer;
class NTFSCollationRule;
class NTFSCompressionBuffer;
class NTFSDirectoryDirectoryEntry;
class NTFSIndexEntry;
class NTFSIndexServer;
class NTFSObjectIdDatabase;
class NTFSQuotaDatabase;
class NTFSReparsePointDatabase;
class NTFSSecurityDatabase;
class NTFSStandardInformation;
class NTFSStreamServer;
class NTFSUpCaseTable;
class NTFSVolumeFile;

// The volume's bytes of one cluster, shared by its extents' partial I/O.
using NTFSWorkBuffer = std::vector<std::uint8_t>;

// The boot sector's fields as the engine reads them (little-endian).
namespace NTFSBootSector {
constexpr std::size_t kOemId = 3;
constexpr std::size_t kBytesPerSector = 11;
constexpr std::size_t kSectorsPerCluster = 13;
constexpr std::size_t kMediaDescriptor = 21;
constexpr std::size_t kSectorsPerTrack = 24;
constexpr std::size_t kHeads = 26;
constexpr std::size_t kHiddenSectors = 28;
constexpr std::size_t kDriveNumber = 36;
constexpr std::size_t kNumberSectors = 40;
constexpr std::size_t kMftStartLcn = 48;
constexpr std::size_t kMft2StartLcn = 56;
constexpr std::size_t kClustersPerFileRecordSegment = 64;
constexpr std::size_t kDefaultClustersPerIndexAllocationBuffer = 68;
constexpr std::size_t kSerialNumber = 72;
constexpr std::size_t kChecksum = 80;
constexpr std::size_t kSignature = 510;
constexpr std::size_t kLength = 512;
} // namespace NTFSBootSector

class NTFSFilesystem : public FileBasedFilesystem, public NTFSDiagnosticComponentTemplate {
public:
    // The version is (major << 8) | minor, assumed until the volume's own is read.
    NTFSFilesystem(const VolumeRef& volume, std::uint32_t version);
    ~NTFSFilesystem() override;

    // Mounts the volume; false with one log line and the status set.
    bool detect(std::int32_t mountType, std::int32_t forceType, FilesystemStatus& status,
                const std::shared_ptr<FilesystemInfo>& info);
    // Creates the core files of a new volume.
    bool initialise(FilesystemStatus& status, std::uint32_t clusterSize, FilesystemFormatType format,
                    bool extentClusterServer, const std::uint8_t* bootTemplate, std::uint32_t templateLength);

    // Makes a new volume; false with the status of the step that refused.
    bool format(FilesystemStatus& status, const std::u16string& volumeName, std::uint32_t clusterSize,
                FilesystemFormatType format, bool extentClusterServer, const std::uint8_t* bootTemplate,
                std::uint32_t templateLength);
    // A new volume's index server with the root directory's index, which
    // lists the system files; false when the root cannot be opened.
    bool createIndexServer();
    // $Secure, the $Extend directory and its $Quota, $Reparse and $ObjId;
    // false when one cannot be made.
    bool createExtendedDatabases();
    // The system files' descriptors, one stored descriptor per template.
    void setDefaultSecurityForSystemFiles();
    // The cluster size a new volume of the device's size gets.
    std::uint32_t calculateDefaultClustersizeForVolume() const;
    // One sector: the new volume's boot sector over the template, or over
    // a jump instruction when the template is shorter than a sector.
    std::vector<std::uint8_t> createBootSectorForVolume(std::uint32_t requestedClusterSize,
                                                        const std::uint8_t* bootTemplate, std::uint32_t templateLength);
    // Where a new volume's system files go (set by initialise).
    const NTFSFormatLayout::SystemFiles& getNewVolumeLayout() const { return newVolumeLayout_; }

    // True when the first length bytes hold a boot sector whose geometry the
    // engine can use: "NTFS    ", sectors of 256 to 4096 bytes (a power of
    // two), clusters of one sector to 64 KiB, FILE records and index
    // buffers of 256 bytes to 64 KiB, $MFT and $MFTMirr inside the volume.
    static bool checkBootSector(const std::uint8_t* bytes, std::size_t length);
    // The names a volume may store: long names of 1 to 255 units, 8.3
    // names of a base of 1 to 8 units and an extension of up to 3.
    static bool isValidLongName(const std::u16string& name);
    static bool isValidShortName(const std::u16string& name);
    // Sets the geometry from a boot sector; false when it is not usable
    // (checkBootSector) or its sectors do not divide into the device's blocks.
    bool initialiseFilesystemConstants(const std::uint8_t* bootSector);

    // Volume I/O, in sectors and clusters from the volume's start.
    bool readSectors(std::uint64_t first, void* buffer, std::uint64_t count, bool useCache);
    bool writeSectors(std::uint64_t first, const void* buffer, std::uint64_t count, bool useCache);
    bool readClusters(std::uint64_t firstLcn, void* buffer, std::uint64_t count, bool useCache);
    bool writeClusters(std::uint64_t firstLcn, const void* buffer, std::uint64_t count, bool useCache);

    void setBytesPerSector(std::uint16_t value);
    void setBytesPerCluster(std::uint32_t value);
    void setClustersPerFileRecordSegment(std::int8_t encoded);
    void setDefaultClustersPerIndexAllocationBuffer(std::int8_t encoded);
    void setForceFragmentation(bool value);
    // False adds a denial, true removes one.
    std::uint32_t setIndexRootPushesAllowed(bool allowed);
    bool areIndexRootPushesAllowed() const { return allowIndexRootPushesCount_ == 0; }
    void setAllocationCeiling(std::uint64_t clusters);
    // While on, every attribute may be deleted (an index is being removed).
    void setIndexAttributesDeletable(bool on) { indexAttributesDeletable_ = on; }
    bool areIndexAttributesDeletable() const { return indexAttributesDeletable_; }

    std::uint32_t getMaximumAttributeSize() const;
    std::uint32_t getBaseRecordReserve() const;
    std::uint32_t getBaseRecordReserveAfterHeader() const;
    bool isReadOnly() const { return mountType_ == mountReadOnly; }

    std::uint32_t getBytesPerSector() const { return bytesPerSector_; }
    std::uint32_t getSectorShift() const { return sectorShift_; }
    std::uint32_t getBytesPerCluster() const { return bytesPerCluster_; }
    std::uint32_t getClusterOffsetMask() const { return clusterOffsetMask_; }
    std::uint32_t getClusterBaseMask() const { return clusterBaseMask_; }
    std::uint32_t getClusterShift() const { return clusterShift_; }
    std::uint64_t getTotalClusters() const { return totalClusters_; }
    std::uint64_t getNumberSectors() const { return numberSectors_; }
    std::uint64_t getMftStartLcn() const { return mftStartLcn_; }
    std::uint64_t getMft2StartLcn() const { return mft2StartLcn_; }
    std::uint32_t getBytesPerFileRecord() const { return bytesPerFileRecord_; }
    std::uint32_t getFileRecordsPerCluster() const { return fileRecordsPerCluster_; }
    std::uint32_t getClustersPerFileRecord() const { return clustersPerFileRecord_; }
    std::uint32_t getRecordShift() const { return recordShift_; }
    std::int32_t getRecordClusterShift() const { return recordClusterShift_; }
    std::uint32_t getClusterToSectorShift() const { return clusterToSectorShift_; }
    std::uint32_t getBytesPerIndexBuffer() const { return bytesPerIndexBuffer_; }
    std::uint32_t getBlocksPerIndexBuffer() const { return blocksPerIndexBuffer_; }
    std::uint32_t getResidentAttributeThreshold() const { return residentAttributeThreshold_; }
    bool isCompressionEnabled() const { return compressionEnabled_; }
    std::uint64_t getSerialNumber() const { return serialNumber_; }
    std::uint64_t getMftMirrorDataBytes() const { return mftMirrorDataBytes_; }
    bool getForceFragmentation() const { return forceFragmentation_; }
    std::uint32_t getVersion() const { return version_; }
    bool isNt351() const { return nt351_; }
    const std::shared_ptr<Disk::BlockDevice>& getBaseDevice() const { return baseDevice_; }

    NTFSStreamServer* getStreamServer() const { return streamServer_.get(); }
    // A new stream server over the volume, its $MFT, MFT bitmap and $MFTMirr loaded.
    bool initialiseStreamServer();
    NTFSVolumeFile* getVolumeFile() const { return volumeFile_.get(); }
    // $LogFile holds no records that still need replaying.
    bool isLogFileFlushed();
    bool isChkdskBitSet() const;
    // A new index server over the stream server, in place of any held one.
    void initialiseIndexServer();
    // The cluster server, $AttrDef and $UpCase of the volume and its root
    // directory; false when one of them cannot be had.
    bool initialiseSystemResources();
    bool initialiseRootDirectoryEntry();
    // The clusters' allocator; without one, allocation is refused.
    NTFSClusterServer* getClusterServer() const { return clusterServer_.get(); }
    void setClusterServer(std::shared_ptr<NTFSClusterServer> server) { clusterServer_ = std::move(server); }
    // The volume's open indexes; flushed before the stream server.
    NTFSIndexServer* getIndexServer() const { return indexServer_.get(); }
    // The databases over the indexes go with the old server.
    void setIndexServer(std::shared_ptr<NTFSIndexServer> server);
    // The volume's $Secure and $Extend databases, opened on the first call;
    // none while they cannot be opened.
    NTFSSecurityDatabase* getSecurityDatabase();
    NTFSQuotaDatabase* getQuotaDatabase();
    NTFSObjectIdDatabase* getObjectIdDatabase();
    NTFSReparsePointDatabase* getReparsePointDatabase();
    std::shared_ptr<NTFSUpCaseTable> getUpCaseTable() const { return upCaseTable_; }
    std::shared_ptr<NTFSAttributeDefinitionArray> getAttributeDefinitions() const { return attributeDefinitions_; }
    // One object per rule number, made on first request; empty for a number
    // that names no rule.
    std::shared_ptr<NTFSCollationRule> getCollationRule(std::uint32_t ruleNumber);
    std::shared_ptr<NTFSCollationRule> findCollationRule(std::uint32_t ruleNumber) const;
    void clearCollationRuleList();
    // The "$I30" index of a record; empty without an index server or index.
    NTFSIndexHandle getDirectoryIndex(std::uint64_t recordNumber);
    // The directory of a record, found through its name in its parent;
    // empty when a step finds nothing.
    DirectoryEntryRef getDirectory(std::uint64_t recordNumber);
    // Gives the file the name in its record and in the parent's index, and
    // a long name its 8.3 alias. Empty with status 35 for an invalid name,
    // status 1 for one the parent holds; the index entry of the name otherwise.
    std::shared_ptr<NTFSIndexEntry> addFileNameToDirectoryAndCollection(
        FilesystemStatus& status, std::uint64_t parentReference, const std::u16string& name, std::uint64_t recordNumber,
        std::uint32_t fileAttributes, std::uint64_t allocatedSize, std::uint64_t dataSize, bool posix,
        NTFSIndexCursorHandle cursor, const std::u16string& shortName, const std::uint64_t* creationTime = nullptr,
        const std::uint64_t* modificationTime = nullptr, const std::uint64_t* mftChangeTime = nullptr,
        const std::uint64_t* accessTime = nullptr);
    // The one-cluster buffer of partial extent I/O, made on first request.
    std::shared_ptr<NTFSWorkBuffer> getWorkBuffer();
    // The buffer shared by the compressed attributes of that unit size (in
    // bytes), made on first request with the sector size as alignment.
    std::shared_ptr<NTFSCompressionBuffer> getCompressionBuffer(std::uint32_t unitSize);
    std::shared_ptr<NTFSStandardInformation> createStandardInformation(std::uint64_t recordNumber,
                                                                       bool setTimesToNow) const;
    // Whether a record's $STANDARD_INFORMATION carries a security id.
    bool usesSecurityId(std::uint64_t recordNumber) const;
    // Gives a file the descriptor of a stored id or a canned kind (in: the
    // id or kind; out: the id used). A file with an id keeps it; the root
    // directory and older formats get a $SECURITY_DESCRIPTOR when they have none.
    bool setDefaultSecurity(std::uint64_t recordNumber, std::uint32_t& securityId);

    // FileBasedFilesystem
    DirectoryEntryRef getRootDirectory() override;
    std::u16string getVolumeName() override;
    void setChkdskBit(FilesystemStatus& status) override;
    std::ostream& diagnosticDisplay(std::ostream& out) override;
    void promoteReadOnlyToReadWrite(FilesystemStatus& status) override;
    std::int32_t getMountType() override { return mountType_; }
    std::int32_t getForceType() override { return forceType_; }
    bool checkConsistency(FilesystemStatus& status) override;
    bool isCaseSensitive() override { return false; }
    bool isNtfs() override { return true; }
    bool supportsHardLinks() override { return true; }
    bool supportsLongFileNames() override { return true; }
    std::int64_t getMaximumFileSize() override;
    std::int64_t getTotalBytes(FilesystemStatus& status) override;
    std::int64_t getFreeBytes(FilesystemStatus& status) override;
    ResizeLimits getResizeLimits() override;
    // Not the NT 3.51 layout, whose middle boot sector copy stays where it is.
    bool canResize(std::int64_t) override { return !nt351_; }
    std::uint64_t getClusterBaseInSectors() override { return 0; }
    std::uint64_t getClusterSize() override { return bytesPerCluster_; }
    std::uint64_t getTotalDataClusters() override { return totalClusters_; }
    void reserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount) override;
    void unreserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount) override;
    const VolumeRef& getVolume() override { return volume_; }
    FilesystemFormatType getFilesystemFormat() override;
    void flush() override;
    void close() override {}
    void getBadClusters(std::vector<std::pair<std::int64_t, std::int64_t>>& runs) override;
    void ensureFreeFileRecords(std::uint64_t count) override;
    bool resize(std::int64_t newSize) override;
    bool updateBackupBootSector() override;
    void setPartitionOffset(const Utilities::PropertySet&) override {}
    bool updateSid(const std::vector<std::uint8_t>& oldSid, const std::vector<std::uint8_t>& newSid,
                   std::int32_t mode) override;
    void doSetVolumeName(FilesystemStatus& status, const std::u16string& label) override;

    // Cluster moves and run maps (Resize/NTFSFilesystemDefrag.cpp); refusals
    // are status 37 and change nothing.
    // One bit per cluster from the LCN rounded up to a multiple of 8, the
    // MFT zone shown in use; without a buffer, only the count.
    bool getVolumeBitmap(FilesystemStatus& status, std::uint64_t startLcn, void* buffer, std::uint64_t capacity,
                         std::uint64_t& returned, bool& complete);
    // The attribute's extents from the VCN on, in retrieval-pointer form.
    bool getRetrievalPointers(NTFSAttribute& attribute, FilesystemStatus& status, std::int64_t startVcn, void* buffer,
                              std::uint32_t maximumExtents, bool& endReached);
    // Copies count clusters from the VCN to the free clusters from the LCN
    // and points the run list there.
    bool moveAttributeClusters(NTFSAttribute& attribute, FilesystemStatus& status, std::int64_t firstVcn,
                               std::uint64_t destinationLcn, std::uint32_t count);
    // The boot sector rewritten with a new first LCN of $MFT or $MFTMirr.
    void setMftStartLcn(std::uint64_t lcn);
    void setMftMirrorStartLcn(std::uint64_t lcn);
    // Where the boot sector's backup lies: the sector a resize chose, else
    // the one after the volume; 0 in the old layout.
    std::uint64_t backupBootSectorLocation() const;

    // The format of an NTFS version: 0x0102 NT 3.51 or NT 4.0 by the flavour,
    // 0x0300 Windows 2000, 0x0301 Windows XP, else unknown.
    static FilesystemFormatType formatFromVersion(std::uint32_t version, bool nt351);

private:
    void releaseDatabases();
    // A new volume's reserved records in use, hidden and system (and on
    // 1.2 volumes record 9 named $Quota).
    void markReservedRecords();
    // A file in use whose $STANDARD_INFORMATION carries the encrypted flag.
    bool holdsEncryptedFile();

    std::uint32_t bytesPerSector_ = 0;
    std::uint32_t sectorShift_ = 0;
    std::uint32_t bytesPerCluster_ = 0;
    std::uint32_t clusterOffsetMask_ = 0;
    std::uint32_t clusterBaseMask_ = 0;
    std::uint32_t clusterShift_ = 0;
    std::uint64_t totalClusters_ = 0;
    std::uint64_t numberSectors_ = 0;
    std::uint64_t backupBootSector_ = 0;
    std::uint64_t mftStartLcn_ = 0;
    std::uint64_t mft2StartLcn_ = 0;
    std::uint32_t bytesPerFileRecord_ = 0;
    std::uint32_t fileRecordsPerCluster_ = 0;
    std::uint32_t clustersPerFileRecord_ = 0;
    std::uint32_t recordShift_ = 0;
    std::int32_t recordClusterShift_ = 0;
    std::uint32_t clusterToSectorShift_ = 0;
    std::uint32_t bytesPerIndexBuffer_ = 0;
    std::uint32_t blocksPerIndexBuffer_ = 0;
    std::uint32_t residentAttributeThreshold_ = 0;
    bool compressionEnabled_ = false;
    std::uint64_t serialNumber_ = 0;
    std::uint64_t mftMirrorDataBytes_ = 0;
    bool forceFragmentation_ = false;
    std::int32_t mountType_ = mountReadOnly;
    std::int32_t forceType_ = forceNone;
    std::uint32_t allowIndexRootPushesCount_ = 0;
    bool indexAttributesDeletable_ = false;
    std::uint32_t version_;
    bool nt351_ = false;
    // Device blocks per sector.
    std::uint32_t blocksPerSector_ = 1;
    std::shared_ptr<NTFSStreamServer> streamServer_;
    std::shared_ptr<NTFSVolumeFile> volumeFile_;
    std::shared_ptr<NTFSClusterServer> clusterServer_;
    std::shared_ptr<NTFSIndexServer> indexServer_;
    std::shared_ptr<NTFSSecurityDatabase> securityDatabase_;
    std::shared_ptr<NTFSQuotaDatabase> quotaDatabase_;
    std::shared_ptr<NTFSObjectIdDatabase> objectIdDatabase_;
    std::shared_ptr<NTFSReparsePointDatabase> reparsePointDatabase_;
    std::shared_ptr<NTFSUpCaseTable> upCaseTable_;
    std::list<std::shared_ptr<NTFSCollationRule>> collationRules_;
    std::shared_ptr<NTFSDirectoryDirectoryEntry> rootDirectory_;
    std::shared_ptr<NTFSAttributeDefinitionArray> attributeDefinitions_;
    VolumeRef volume_;
    std::shared_ptr<Disk::BlockDevice> baseDevice_;
    std::shared_ptr<Disk::BlockDevice> ioDevice_;
    std::shared_ptr<NTFSWorkBuffer> workBuffer_;
    std::list<std::shared_ptr<NTFSCompressionBuffer>> compressionBuffers_;
    std::shared_ptr<FilesystemInfo> info_;
    FilesystemFormatType creationFormat_;
    NTFSFormatLayout::SystemFiles newVolumeLayout_;
    // The clusters reserveClusterExtent took: (first, count).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reservedExtents_;
};

// A non-zero 64-bit value mixed from the seed (the local time for 0).
std::uint64_t generatePseudoRandom64(std::uint64_t seed);

} // namespace Tovra::Filesystem
