/*
 * This is the engine's central object: it turns a boot sector into the volume's geometry, then
 * builds and owns the servers that everything else works through. Mounting (detect) and formatting
 * (format) both derive the geometry with initialiseFilesystemConstants, then bring up the stream
 * server and, on top of it, the cluster and index servers. Names, directories, security and space
 * requests are answered through those servers, so most methods need one of the two paths to have
 * succeeded first. The servers hold changes that depend on one another, which is why flush and the
 * destructor follow a fixed order. Sector and cluster numbers are converted to device blocks at a
 * single place, readSectors and writeSectors.
 */
#include "Filesystem/Ntfs/NTFSFilesystem.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSObjectIdDatabase.h"
#include "Filesystem/Ntfs/NTFSQuotaDatabase.h"
#include "Filesystem/Ntfs/NTFSReparsePointDatabase.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSBadClusterFile.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSBootFile.h"
#include "Filesystem/Ntfs/NTFSBitmapClusterServer.h"
#include "Filesystem/Ntfs/NTFSExtentClusterServer.h"
#include "Filesystem/Ntfs/NTFSCollationRule.h"
#include "Filesystem/Ntfs/NTFSCompressionBuffer.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntryData.h"
#include "Filesystem/Ntfs/NTFSDirectoryNode.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystemCursoryDetect.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSLogFile.h"
#include "Filesystem/Ntfs/NTFSShortFileName.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSUpCaseTable.h"
#include "Filesystem/Ntfs/NTFSVolumeFile.h"
#include "Filesystem/Ntfs/NTFSSecurityDatabase.h"
#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"
#include "Filesystem/Status/ClassLog.h"
#include "Utilities/Properties/DateTime.h"

#include <array>
#include <cstring>
#include <iomanip>
#include <limits>
#include <ostream>
#include <string>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSource = "src/Filesystem/NTFSFilesystem";
constexpr const char* kClassName = "NTFSFilesystem";

constexpr std::uint32_t kStandardInformationType = 0x10;
constexpr std::uint32_t kSecurityDescriptorType = 0x50;
constexpr std::uint32_t kEncryptedFlag = 0x4000;
// The records whose own $SECURITY_DESCRIPTOR gets a replaced SID.
constexpr std::uint64_t kLastSidRecord = 16;
constexpr std::uint64_t kRootDirectoryRecord = 5;
// The lines a format's refused system files are raised at.
constexpr int kLineUpCaseNotWritten = 571;
constexpr int kLineAttrDefNotWritten = 582;
constexpr int kLineLogFileNotWritten = 593;
constexpr int kLineVolumeNotWritten = 607;

// Base-2 logarithm by halving: exact for powers of two, 0 for 0 and 1.
std::uint32_t log2Of(std::uint64_t value)
{
    // 4096 is halved twelve times before it reaches 1, giving 12.
    std::uint32_t shift = 0;
    while (value > 1) {
        value >>= 1;
        ++shift;
    }
    return shift;
}

bool isPowerOfTwo(std::uint64_t value)
{
    // Subtracting 1 and masking clears the lowest set bit, so only a value with a single bit set
    // leaves zero. Zero itself has to be excluded separately.
    return value != 0 && (value & (value - 1)) == 0;
}

// Size in bytes of an encoded FILE record or index buffer size; 0 when the
// code gives no size from 256 bytes to 64 KiB.
std::uint64_t decodedSize(std::uint8_t code, std::uint64_t clusterSize)
{
    // With the top bit set, the code is a negated exponent: 0xF6 is -10 and gives 1 << 10 = 1024
    // bytes, whatever the cluster size. Otherwise it counts clusters: 2 with 4096-byte clusters
    // gives 8192. The exponent is checked before the shift, because 0x80 would ask for a shift by
    // 128.
    std::uint64_t size = 0;
    if (code & 0x80) {
        const unsigned power = static_cast<unsigned>(-static_cast<std::int8_t>(code));
        if (power < 32)
            size = std::uint64_t{1} << power;
    } else {
        size = code * clusterSize;
    }
    return size >= 256 && size <= 65536 && isPowerOfTwo(size) ? size : 0;
}

void logFailure(const std::string& text)
{
    writeClassLog(kClassName, 3, (text + "\n").c_str());
}

} // namespace

// Nothing is read here. Without a volume both device references stay empty, which detect() and
// initialise() later refuse. The creation format is a first guess from the version and is replaced
// when a format is requested.
NTFSFilesystem::NTFSFilesystem(const VolumeRef& volume, std::uint32_t version)
    : version_(version), volume_(volume), creationFormat_(formatFromVersion(version, false))
{
    Core::TraceScope trace(kClassName, "Constructor");
    if (volume_) {
        baseDevice_ = volume_->getBlockDevice();
        ioDevice_ = volume_->getBlockDevice();
    }
}

// Objects go in reverse order of dependence: first those that work through the index server, then
// the servers, and the stream server after everything that still returns records to it. Nothing is
// flushed explicitly here, so callers that need to know about write failures call flush()
// beforehand.
NTFSFilesystem::~NTFSFilesystem()
{
    Core::TraceScope trace(kClassName, "Destructor");
    volumeFile_.reset();
    rootDirectory_.reset();
    releaseDatabases();
    // Index blocks go back to the stream server before the cluster server.
    indexServer_.reset();
    // The cluster server's $Bitmap records go back to the stream server first.
    clusterServer_.reset();
    upCaseTable_.reset();
    attributeDefinitions_.reset();
    streamServer_.reset();
    clearCollationRuleList();
}

void NTFSFilesystem::releaseDatabases()
{
    securityDatabase_.reset();
    quotaDatabase_.reset();
    objectIdDatabase_.reset();
    reparsePointDatabase_.reset();
}

// The databases were opened while the previous server was in place, so they are dropped before it
// is exchanged. The next getter call opens them again over the new one.
void NTFSFilesystem::setIndexServer(std::shared_ptr<NTFSIndexServer> server)
{
    releaseDatabases();
    indexServer_ = std::move(server);
}

// The database is opened on first use and kept only when detect() succeeds, so a failed attempt is
// repeated at the next call. The result is null without an index server or without the database.
// The pointer stays owned by this object and is invalid once releaseDatabases() has run, for
// example through setIndexServer().
NTFSSecurityDatabase* NTFSFilesystem::getSecurityDatabase()
{
    if (!securityDatabase_ && indexServer_) {
        auto database = std::make_shared<NTFSSecurityDatabase>(this);
        if (database->detect(u""))
            securityDatabase_ = database;
    }
    return securityDatabase_.get();
}

// Opened on demand by the same pattern as the security database, so callers have to expect null on
// volumes that have no quota data.
NTFSQuotaDatabase* NTFSFilesystem::getQuotaDatabase()
{
    if (!quotaDatabase_ && indexServer_) {
        auto database = std::make_shared<NTFSQuotaDatabase>(this);
        if (database->detect())
            quotaDatabase_ = database;
    }
    return quotaDatabase_.get();
}

NTFSObjectIdDatabase* NTFSFilesystem::getObjectIdDatabase()
{
    if (!objectIdDatabase_ && indexServer_) {
        auto database = std::make_shared<NTFSObjectIdDatabase>(this);
        if (database->detect(u""))
            objectIdDatabase_ = database;
    }
    return objectIdDatabase_.get();
}

NTFSReparsePointDatabase* NTFSFilesystem::getReparsePointDatabase()
{
    if (!reparsePointDatabase_ && indexServer_) {
        auto database = std::make_shared<NTFSReparsePointDatabase>(this);
        if (database->detect())
            reparsePointDatabase_ = database;
    }
    return reparsePointDatabase_.get();
}

// Every later computation relies on the limits checked here: powers of two for the shifts and
// masks, non-zero sizes for the divisions, and start clusters inside the volume. It touches only
// the given bytes, so it also serves for a sector that was just built in memory.
bool NTFSFilesystem::checkBootSector(const std::uint8_t* bytes, std::size_t length)
{
    using namespace NTFSBootSector;
    if (bytes == nullptr || length < kLength)
        return false;
    if (std::memcmp(bytes + kOemId, "NTFS    ", 8) != 0)
        return false;
    const std::uint32_t sectorSize = Core::loadLittleEndian16(bytes + kBytesPerSector);
    if (!isPowerOfTwo(sectorSize) || sectorSize < 256 || sectorSize > 4096)
        return false;
    const std::uint32_t sectorsPerCluster = bytes[kSectorsPerCluster];
    if (!isPowerOfTwo(sectorsPerCluster))
        return false;
    // 512-byte sectors with 128 per cluster reach exactly 65536 and pass; 4096-byte sectors with
    // 32 per cluster would give 131072 and are refused.
    const std::uint64_t clusterSize = std::uint64_t{sectorSize} * sectorsPerCluster;
    if (clusterSize > 65536)
        return false;
    if (decodedSize(bytes[kClustersPerFileRecordSegment], clusterSize) == 0
        || decodedSize(bytes[kDefaultClustersPerIndexAllocationBuffer], clusterSize) == 0)
        return false;
    const std::uint64_t sectors = Core::loadLittleEndian64(bytes + kNumberSectors);
    // A volume smaller than one cluster is refused. The upper limit on the sector count leaves 16
    // bits of headroom, so multiplying it by a sector size of at most 4096 cannot overflow in
    // setBytesPerCluster().
    const std::uint64_t clusters = sectors / sectorsPerCluster;
    if (clusters == 0 || sectors > (std::numeric_limits<std::uint64_t>::max() >> 16))
        return false;
    return Core::loadLittleEndian64(bytes + kMftStartLcn) < clusters
           && Core::loadLittleEndian64(bytes + kMft2StartLcn) < clusters;
}

// Turns a boot sector into the member values used for all address arithmetic. The setters depend
// on each other: the total cluster count needs the sector size and sector count, and the record
// and index buffer sizes need the cluster size. Reordering them would compute from stale values.
bool NTFSFilesystem::initialiseFilesystemConstants(const std::uint8_t* bootSector)
{
    using namespace NTFSBootSector;
    Core::TraceScope trace(kClassName, "initialiseFilesystemConstants");
    if (!checkBootSector(bootSector, kLength))
        return false;
    const std::uint16_t sectorSize = Core::loadLittleEndian16(bootSector + kBytesPerSector);
    if (ioDevice_) {
        const std::uint64_t blockSize = ioDevice_->getBytesPerBlock();
        // The volume's sector has to be a whole number of device blocks. A 4096-byte sector on a
        // device with 512-byte blocks gives 8 blocks per sector; a 512-byte sector on a device
        // with 4096-byte blocks is refused.
        if (blockSize == 0 || sectorSize < blockSize || sectorSize % blockSize != 0)
            return false;
        blocksPerSector_ = static_cast<std::uint32_t>(sectorSize / blockSize);
    }
    setBytesPerSector(sectorSize);
    numberSectors_ = Core::loadLittleEndian64(bootSector + kNumberSectors);
    setBytesPerCluster(std::uint32_t{sectorSize} * bootSector[kSectorsPerCluster]);
    mftStartLcn_ = Core::loadLittleEndian64(bootSector + kMftStartLcn);
    mft2StartLcn_ = Core::loadLittleEndian64(bootSector + kMft2StartLcn);
    setClustersPerFileRecordSegment(static_cast<std::int8_t>(bootSector[kClustersPerFileRecordSegment]));
    setDefaultClustersPerIndexAllocationBuffer(
        static_cast<std::int8_t>(bootSector[kDefaultClustersPerIndexAllocationBuffer]));
    compressionEnabled_ = bytesPerCluster_ <= 4096;
    // For 1024-byte records the threshold comes to 320 bytes.
    residentAttributeThreshold_ = bytesPerFileRecord_ * 5 / 16;
    serialNumber_ = Core::loadLittleEndian64(bootSector + kSerialNumber);
    // Built-in definitions serve until the volume's own can be read, because reading those already
    // needs a working engine. A table that is already present is kept.
    if (!attributeDefinitions_) {
        attributeDefinitions_ = std::make_shared<NTFSAttributeDefinitionArray>(this);
        if (!attributeDefinitions_->detectDefault()) {
            attributeDefinitions_.reset();
            return false;
        }
    }
    if (!upCaseTable_) {
        upCaseTable_ = std::make_shared<NTFSUpCaseTable>();
        if (!upCaseTable_->detectDefault()) {
            upCaseTable_.reset();
            return false;
        }
    }
    return true;
}

// Mounts the volume by building the layers from the bottom up: boot sector, version, geometry,
// stream server, volume file, index server and finally the system resources. A step that fails
// ends the mount and leaves the earlier layers in place, so an object whose detect() returned
// false is to be discarded.
bool NTFSFilesystem::detect(std::int32_t mountType, std::int32_t forceType, FilesystemStatus& status,
                            const std::shared_ptr<FilesystemInfo>& info)
{
    Core::TraceScope trace(kClassName, "detect");
    // Set first so that the plain failure returns below already carry a status; only the version
    // and dirty cases replace it.
    status.set(FilesystemStatus::fsNotSupported);
    mountType_ = mountType;
    forceType_ = forceType;
    info_ = info;
    if (!baseDevice_ || baseDevice_->getBytesPerBlock() == 0) {
        logFailure("Failed to detect NTFS: Boot sector not found");
        return false;
    }
    // One device block is read, but the boot sector checks look at kLength bytes. The buffer takes
    // the larger of the two, and bytes beyond a smaller block stay zero.
    std::vector<std::uint8_t> block(
        std::max<std::size_t>(static_cast<std::size_t>(baseDevice_->getBytesPerBlock()), NTFSBootSector::kLength));
    if (!baseDevice_->read(0, 1, block.data()) || !isBootSectorNtfs(block.data(), volume_)) {
        logFailure("Failed to detect NTFS: Boot sector not NTFS");
        return false;
    }
    std::uint16_t version = 0;
    if (!getVolumeVersion(volume_, version, nt351_)) {
        logFailure("Failed to detect NTFS: NTFS Version not found");
        return false;
    }
    version_ = version;
    // The version holds the major number in the high byte and the minor in the low one, so the
    // accepted range runs from 1.2 up to and including 3.1.
    if (version_ < 0x0102 || version_ >= 0x0302) {
        logFailure("Failed to detect NTFS: Version not supported (" + std::to_string(version_) + ")");
        status.set(FilesystemStatus::fsVersionNotSupported);
        return false;
    }
    if (info_) {
        bool dirty = false;
        // The qualified name selects the free function that probes the volume. The member of the
        // same name answers from version_ instead.
        if (!Filesystem::getFilesystemFormat(volume_, info_->formatType, dirty)) {
            logFailure("Failed to detect NTFS: format not found");
            return false;
        }
        // An unclean volume is mounted only when the caller passes a force type. The status
        // differs from the other failures so that the caller can offer that choice.
        if (dirty && forceType == forceNone) {
            logFailure("This filesystem was not shut down cleanly");
            status.set(FilesystemStatus::fsMayNotBeConsistent);
            return false;
        }
        getVolumeLabel(volume_, info_->volumeName);
    }
    if (!initialiseFilesystemConstants(block.data())) {
        logFailure("Failed to detect NTFS: constants can't be initialised");
        return false;
    }
    if (!initialiseStreamServer()) {
        logFailure("Failed to detect NTFS: stream server can't be initialised");
        return false;
    }
    // The volume file is read through the stream server, so it cannot be detected any earlier.
    volumeFile_ = std::make_shared<NTFSVolumeFile>(this);
    if (!volumeFile_->detect()) {
        logFailure("Failed to detect NTFS: volume information can't be detected");
        return false;
    }
    // The index server has to exist before the system resources, whose last step looks up the root
    // directory in an index.
    initialiseIndexServer();
    if (!initialiseSystemResources()) {
        logFailure("Failed to detect NTFS: system resources can't be initialised");
        return false;
    }
    status.set(FilesystemStatus::fsOk);
    return true;
}

// The root entry and the databases came from the old server and are released before the new one
// takes its place.
void NTFSFilesystem::initialiseIndexServer()
{
    Core::TraceScope trace(kClassName, "initialiseIndexServer");
    rootDirectory_.reset();
    setIndexServer(std::make_shared<NTFSIndexServer>(this, streamServer_.get()));
}

// Replaces the built-in tables with the volume's own and opens the root directory. The root comes
// last because its index lookup should already collate with the volume's upper-case table.
bool NTFSFilesystem::initialiseSystemResources()
{
    Core::TraceScope trace(kClassName, "initialiseSystemResources");
    clusterServer_ = std::make_shared<NTFSBitmapClusterServer>(streamServer_.get());
    if (!clusterServer_->detect()) {
        clusterServer_.reset();
        return false;
    }
    // The setting may have been made before there was a cluster server, so it is passed on to each
    // new one.
    clusterServer_->setForceFragmentation(forceFragmentation_);
    // Detection works on a fresh object that is stored only on success, so a failure leaves the
    // default definitions in use. The upper-case table below is handled the same way.
    auto definitions = std::make_shared<NTFSAttributeDefinitionArray>(this);
    if (!definitions->detect())
        return false;
    attributeDefinitions_ = definitions;
    auto upCase = std::make_shared<NTFSUpCaseTable>();
    if (!upCase->detect(this))
        return false;
    upCaseTable_ = upCase;
    // Rules made over the default table collate through the volume's own now.
    clearCollationRuleList();
    return initialiseRootDirectoryEntry();
}

// The root directory is listed in its own index under the name ".", and that entry supplies its
// directory entry object. During a format it can be found only after createIndexServer() has
// inserted the system files' names.
bool NTFSFilesystem::initialiseRootDirectoryEntry()
{
    Core::TraceScope trace(kClassName, "initialiseRootDirectoryEntry");
    NTFSIndexHandle index = getDirectoryIndex(5);
    if (!index)
        return false;
    NTFSIndexCursorHandle cursor = index->getCursor(index);
    NTFSDirectoryEntry key(std::u16string(u"."));
    std::shared_ptr<NTFSIndexEntry> entry = cursor ? cursor->findEntryEQ(key.getIndexEntry()) : nullptr;
    if (!entry)
        return false;
    rootDirectory_ = std::make_shared<NTFSDirectoryDirectoryEntry>(this, entry);
    return true;
}

bool NTFSFilesystem::initialiseStreamServer()
{
    Core::TraceScope trace(kClassName, "initialiseStreamServer");
    streamServer_ = std::make_shared<NTFSStreamServer>(this);
    return streamServer_->detect();
}

// Creates a new volume in an order where each step uses what the previous ones made: geometry,
// servers and boot file, then the system files, then the root index that lists them, then the
// extended databases and security. A refused request returns false, while a system file that
// cannot be written throws. After either, the disk may already hold part of the new volume.
bool NTFSFilesystem::format(FilesystemStatus& status, const std::u16string& volumeName, std::uint32_t clusterSize,
                            FilesystemFormatType format, bool extentClusterServer, const std::uint8_t* bootTemplate,
                            std::uint32_t templateLength)
{
    Core::TraceScope trace(kClassName, "format");
    // $VOLUME_NAME holds at most 128 characters: refused before anything is written.
    if (volumeName.size() > 128) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return false;
    }
    // This also sets the status to fsNotSupported, which remains the answer when one of the later
    // steps returns false.
    if (!initialise(status, clusterSize, format, extentClusterServer, bootTemplate, templateLength))
        return false;
    auto upCase = std::make_shared<NTFSUpCaseTable>();
    // The table is written before the indexes are built, because file name collation works through
    // this object and the root index must be sorted by the same table that the volume stores.
    if (!upCase->initialise(this))
        throwNTFSUnexpectedError(kSource, kLineUpCaseNotWritten);
    upCaseTable_ = upCase;
    // Rules created so far may refer to the previous table.
    clearCollationRuleList();
    auto definitions = std::make_shared<NTFSAttributeDefinitionArray>(this);
    if (!definitions->initialise())
        throwNTFSUnexpectedError(kSource, kLineAttrDefNotWritten);
    attributeDefinitions_ = definitions;
    NTFSLogFile log;
    if (!log.initialise(this))
        throwNTFSUnexpectedError(kSource, kLineLogFileNotWritten);
    volumeFile_ = std::make_shared<NTFSVolumeFile>(this);
    // 0x0301 is split into major 3 and minor 1.
    if (!volumeFile_->initialise(volumeName, static_cast<std::uint8_t>(version_ >> 8),
                                 static_cast<std::uint8_t>(version_ & 0xFF), 0))
        throwNTFSUnexpectedError(kSource, kLineVolumeNotWritten);
    if (!createIndexServer())
        return false;
    // Versions before 3.0 have no extended databases, so 1.2 volumes skip this step.
    if (version_ >= 0x0300 && !createExtendedDatabases())
        return false;
    setDefaultSecurityForSystemFiles();
    markReservedRecords();
    status.set(FilesystemStatus::fsOk);
    return true;
}

// Creates the root index and fills it with the names of the system files that already have
// records. The names are copied from each record's own name attribute, so index and record agree.
// Files must therefore be written before this runs to be listed by it.
bool NTFSFilesystem::createIndexServer()
{
    Core::TraceScope trace(kClassName, "createIndexServer");
    rootDirectory_.reset();
    auto server = std::make_shared<NTFSIndexServer>(this, streamServer_.get());
    setIndexServer(server);
    if (!server->Create())
        return false;
    NTFSIndexHandle root = server->getIndex(5, u"$I30");
    NTFSIndexCursorHandle cursor = root ? root->getCursor(root) : NTFSIndexCursorHandle();
    if (!cursor)
        return false;
    for (std::uint64_t n = 0; n < 16; ++n) {
        // Not each of the first sixteen records has to be in use at this point; free ones have no
        // name to list.
        if (!streamServer_->checkRecordAllocated(n))
            continue;
        NTFSFileHandle file = streamServer_->getCollection(n);
        if (!file)
            throwNTFSUnexpectedError(kSource, __LINE__);
        std::shared_ptr<NTFSAttribute> name = file->getAttribute(0x30, u"");
        std::vector<std::uint8_t> value(NTFSDirectoryEntryData::kMaximumLength, 0);
        // A record without a name attribute counts as length 0 and ends in the same exception as a
        // truncated one, since a system file missing from the root would leave the volume
        // incomplete.
        const std::uint64_t length = name ? name->readAt(0, value.data(), value.size(), true) : 0;
        if (length < 68)
            throwNTFSUnexpectedError(kSource, __LINE__);
        NTFSDirectoryEntry key(value.data());
        // The stored name value describes the name and its parent. Which file the entry leads to
        // is a separate part of the index entry and has to be filled in from the record.
        key.setFileReference(file->getBaseFileReference());
        if (!cursor->createIndexEntry(key.getIndexEntry()))
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    return initialiseRootDirectoryEntry();
}

std::uint32_t NTFSFilesystem::calculateDefaultClustersizeForVolume() const
{
    const auto blockSize = static_cast<std::uint32_t>(ioDevice_->getBytesPerBlock());
    return NTFSFormatLayout::defaultClusterSize(ioDevice_->getBlockCount() * blockSize, blockSize);
}

// Gathers the device's geometry and lets the layout code assemble the sector in memory; nothing is
// written yet. The volume's first block is given as an absolute address, so the sector describes
// where the partition lies on the whole disk.
std::vector<std::uint8_t> NTFSFilesystem::createBootSectorForVolume(std::uint32_t requestedClusterSize,
                                                                    const std::uint8_t* bootTemplate,
                                                                    std::uint32_t templateLength)
{
    Core::TraceScope trace(kClassName, "createBootSectorForVolume");
    NTFSFormatLayout::Volume volume;
    volume.bytesPerBlock = static_cast<std::uint32_t>(ioDevice_->getBytesPerBlock());
    volume.blockCount = ioDevice_->getBlockCount();
    std::uint64_t cylinders = 0;
    baseDevice_->getChsGeometry(cylinders, volume.heads, volume.sectorsPerTrack);
    volume.firstBlock = baseDevice_->getAbsoluteLba(0);
    volume.version = version_;
    volume.nt351 = nt351_;
    // A request of 0 means the default for the volume's size. Any other value goes through
    // clusterSizeFor, so the size used may differ from the one requested, and callers read
    // bytesPerCluster_ afterwards.
    const std::uint32_t clusterSize =
        requestedClusterSize == 0
            ? calculateDefaultClustersizeForVolume()
            : NTFSFormatLayout::clusterSizeFor(requestedClusterSize, volume.blockCount * volume.bytesPerBlock,
                                               volume.bytesPerBlock);
    // The jump over the fields to the boot code.
    static constexpr std::uint8_t kJump[3] = {0xEB, 0x52, 0x90};
    // A template shorter than one block is not used, and a bare jump stands in for it. Only the
    // local parameters change here: initialise() still passes the caller's template to the boot
    // file.
    if (!bootTemplate || templateLength < volume.bytesPerBlock) {
        bootTemplate = kJump;
        templateLength = sizeof(kJump);
    }
    // Seed 0 makes the generator start from the current time, which gives each format its own
    // serial number.
    return NTFSFormatLayout::buildBootSector(volume, clusterSize, bootTemplate, templateLength,
                                             generatePseudoRandom64(0));
}

// Prepares an empty volume up to the point where system files can be created: geometry, layout
// plan, stream server, cluster server, and then the bad cluster and boot files. No server is
// created until the layout is known to fit, so a volume that is too small is refused before they
// start.
bool NTFSFilesystem::initialise(FilesystemStatus& status, std::uint32_t clusterSize, FilesystemFormatType format,
                                bool extentClusterServer,
                                const std::uint8_t* bootTemplate, std::uint32_t templateLength)
{
    Core::TraceScope trace(kClassName, "initialise");
    creationFormat_ = format;
    status.set(FilesystemStatus::fsNotSupported);
    // Formatting writes through writeSectors(), which asserts that the filesystem is not
    // read-only.
    mountType_ = mountReadWrite;
    forceType_ = forceNone;
    nt351_ = format == fsfNtfsWindowsNt351;
    // The NT 3.51 layout keeps a boot sector copy in the volume's middle,
    // which this engine does not make.
    if (!ioDevice_ || ioDevice_->getBytesPerBlock() == 0)
        return false;
    const std::vector<std::uint8_t> bootSector = createBootSectorForVolume(clusterSize, bootTemplate, templateLength);
    // The sector just built passes through the same check and decoding as one read from disk, so a
    // new volume uses exactly the constants that a later mount will derive.
    if (!initialiseFilesystemConstants(bootSector.data()))
        return false;
    // The plan is computed from the decoded members, not from the request, so it matches the
    // cluster size that was finally chosen.
    NTFSFormatLayout::Geometry geometry;
    geometry.clusterSize = bytesPerCluster_;
    geometry.totalClusters = totalClusters_;
    geometry.mftLcn = mftStartLcn_;
    geometry.mirrorLcn = mft2StartLcn_;
    geometry.mirrorDataBytes = mftMirrorDataBytes_;
    geometry.blocksPerIndexBuffer = blocksPerIndexBuffer_;
    geometry.version = version_;
    geometry.recordBytes = bytesPerFileRecord_;
    newVolumeLayout_ = NTFSFormatLayout::planSystemFiles(geometry);
    if (!newVolumeLayout_.fits) {
        status.set(FilesystemStatus::fsVolumeTooSmall);
        return false;
    }
    streamServer_ = std::make_shared<NTFSStreamServer>(this);
    // The new stream server starts with the planned bitmaps for records and clusters, so the space
    // of the system files already counts as used when the cluster server opens.
    if (!streamServer_->create(newVolumeLayout_.mftBitmap, newVolumeLayout_.bitmap))
        return false;
    if (extentClusterServer)
        clusterServer_ = std::make_shared<NTFSExtentClusterServer>(streamServer_.get());
    else
        clusterServer_ = std::make_shared<NTFSBitmapClusterServer>(streamServer_.get());
    if (!clusterServer_->detect()) {
        clusterServer_.reset();
        return false;
    }
    clusterServer_->setForceFragmentation(forceFragmentation_);
    NTFSBadClusterFile badClusters;
    if (!badClusters.initialise(this))
        throwNTFSUnexpectedError(kSource, __LINE__);
    NTFSBootFile boot;
    if (!boot.initialise(this, bootSector.data(), bootTemplate, bootTemplate ? templateLength : 0))
        throwNTFSUnexpectedError(kSource, __LINE__);
    return true;
}

// Sectors are those of the volume and are scaled to device blocks: with 8 blocks per sector,
// sector 10 becomes block 80. The device takes the opposite flag, so useCache is inverted.
bool NTFSFilesystem::readSectors(std::uint64_t first, void* buffer, std::uint64_t count, bool useCache)
{
    return ioDevice_->read(first * blocksPerSector_, count * blocksPerSector_, buffer, !useCache);
}

// The counterpart of readSectors with the same scaling. Cluster writes pass through here too,
// which makes this the common guard against writing to a read-only mount.
bool NTFSFilesystem::writeSectors(std::uint64_t first, const void* buffer, std::uint64_t count, bool useCache)
{
    if (isReadOnly())
        Core::assertionFailed(kSource, 773, "!isReadOnly()");
    return ioDevice_->write(first * blocksPerSector_, count * blocksPerSector_, buffer, false, !useCache);
}

// With 4096-byte clusters and 512-byte sectors the shift is 3, so cluster 100 starts at sector
// 800. The count is scaled the same way.
bool NTFSFilesystem::readClusters(std::uint64_t firstLcn, void* buffer, std::uint64_t count, bool useCache)
{
    return readSectors(firstLcn << clusterToSectorShift_, buffer, count << clusterToSectorShift_, useCache);
}

bool NTFSFilesystem::writeClusters(std::uint64_t firstLcn, const void* buffer, std::uint64_t count, bool useCache)
{
    return writeSectors(firstLcn << clusterToSectorShift_, buffer, count << clusterToSectorShift_, useCache);
}

void NTFSFilesystem::setBytesPerSector(std::uint16_t value)
{
    bytesPerSector_ = value;
    sectorShift_ = log2Of(value);
}

// Needs the sector size and the sector count to be set already. The value has to be a power of
// two: 4096 gives the offset mask 0xFFF and the base mask 0xFFFFF000, which split a byte position
// into its part inside the cluster and the cluster's start.
void NTFSFilesystem::setBytesPerCluster(std::uint32_t value)
{
    bytesPerCluster_ = value;
    clusterOffsetMask_ = value - 1;
    clusterBaseMask_ = 0u - value;
    clusterShift_ = log2Of(value);
    clusterToSectorShift_ = 0;
    for (std::uint32_t v = value; v > bytesPerSector_; v >>= 1)
        ++clusterToSectorShift_;
    // Sectors that do not fill a last cluster are left out: 1003 sectors of 512 bytes hold 125
    // clusters of 4096 bytes, and three sectors remain.
    totalClusters_ = (std::uint64_t{bytesPerSector_} * numberSectors_) >> clusterShift_;
}

// A negative code is an exponent, a positive one a cluster count. Of the two ratio members one is
// zero, and that tells other code which way to convert. With code -10 and 4096-byte clusters a
// record has 1024 bytes, so there are 4 records per cluster and clustersPerFileRecord_ is 0.
void NTFSFilesystem::setClustersPerFileRecordSegment(std::int8_t encoded)
{
    if (encoded < 0) {
        bytesPerFileRecord_ = std::uint32_t{1} << ((-static_cast<std::int32_t>(encoded)) % 32);
        if (bytesPerFileRecord_ < bytesPerCluster_) {
            fileRecordsPerCluster_ = bytesPerCluster_ / bytesPerFileRecord_;
            clustersPerFileRecord_ = 0;
        } else {
            fileRecordsPerCluster_ = 0;
            clustersPerFileRecord_ = bytesPerFileRecord_ / bytesPerCluster_;
        }
    } else {
        clustersPerFileRecord_ = static_cast<std::uint32_t>(encoded);
        bytesPerFileRecord_ = clustersPerFileRecord_ << clusterShift_;
        fileRecordsPerCluster_ = 0;
    }
    recordShift_ = log2Of(bytesPerFileRecord_);
    // The shift is kept non-negative by subtracting the smaller exponent from the larger: 12 - 10
    // = 2 in the example above. Its direction follows from clustersPerFileRecord_, so the two must
    // be read together.
    recordClusterShift_ = clustersPerFileRecord_ != 0
                              ? static_cast<std::int32_t>(recordShift_) - static_cast<std::int32_t>(clusterShift_)
                              : static_cast<std::int32_t>(clusterShift_) - static_cast<std::int32_t>(recordShift_);
    // The mirror covers four records but at least one whole cluster: 4096 bytes for 1024-byte
    // records in 4096-byte clusters, 65536 bytes when clusters are that large.
    mftMirrorDataBytes_ = std::max<std::uint64_t>(std::uint64_t{4} * bytesPerFileRecord_, bytesPerCluster_);
}

void NTFSFilesystem::setDefaultClustersPerIndexAllocationBuffer(std::int8_t encoded)
{
    if (encoded < 0) {
        bytesPerIndexBuffer_ = std::uint32_t{1} << ((-static_cast<std::int32_t>(encoded)) % 32);
        // The unit of this count depends on the sizes. A buffer smaller than a cluster is counted
        // in 512-byte blocks, so 4096 bytes in an 8192-byte cluster make 8; otherwise it is
        // counted in clusters, so 4096 bytes in 4096-byte clusters make 1.
        blocksPerIndexBuffer_ =
            bytesPerIndexBuffer_ < bytesPerCluster_ ? bytesPerIndexBuffer_ / 512 : bytesPerIndexBuffer_ / bytesPerCluster_;
    } else {
        blocksPerIndexBuffer_ = static_cast<std::uint32_t>(encoded);
        bytesPerIndexBuffer_ = blocksPerIndexBuffer_ << clusterShift_;
    }
}

// The value is remembered as well as forwarded, so it can be set before a mount or format creates
// the cluster server.
void NTFSFilesystem::setForceFragmentation(bool value)
{
    forceFragmentation_ = value;
    if (clusterServer_)
        clusterServer_->setForceFragmentation(value);
}

// The member counts prohibitions, so calls nest: pushes are allowed again only when each call with
// false has been matched by one with true. The new depth is returned, and 0 means allowed.
// Releasing more often than prohibiting trips the assertion.
std::uint32_t NTFSFilesystem::setIndexRootPushesAllowed(bool allowed)
{
    if (!allowed)
        return ++allowIndexRootPushesCount_;
    if (allowIndexRootPushesCount_ == 0)
        Core::assertionFailed("src/Filesystem/NTFSFilesystemGetAndPut", 542, "allowIndexRootPushesCount");
    return --allowIndexRootPushesCount_;
}

void NTFSFilesystem::setAllocationCeiling(std::uint64_t bytes)
{
    if (!clusterServer_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    clusterServer_->setAllocationCeiling(bytes);
}

// What remains of a record after its fixed parts. A 1024-byte record loses 48 bytes, then 2 * 2
// bytes for its 512-byte blocks rounded up to 8, and a final 8, which leaves 960. For 4096 bytes
// the middle part is 16 and the result 4024.
std::uint32_t NTFSFilesystem::getMaximumAttributeSize() const
{
    return bytesPerFileRecord_ - 48 - ((2 * (bytesPerFileRecord_ / 512) + 7) & ~7u) - 8;
}

// 1024-byte records reserve 128 bytes, while 4096-byte records would give 512 and are capped at
// 320.
std::uint32_t NTFSFilesystem::getBaseRecordReserve() const
{
    return std::min<std::uint32_t>(bytesPerFileRecord_ / 8, 320);
}

std::uint32_t NTFSFilesystem::getBaseRecordReserveAfterHeader() const
{
    return getBaseRecordReserve() - 32;
}

std::shared_ptr<NTFSCollationRule> NTFSFilesystem::findCollationRule(std::uint32_t ruleNumber) const
{
    // The rule stores its number as signed, so it is converted back before comparing. Without
    // that, a number such as 0xFFFFFFFE would not be compared as the unsigned value it was
    // requested by.
    for (const auto& rule : collationRules_)
        if (static_cast<std::uint32_t>(rule->getRuleNumber()) == ruleNumber)
            return rule;
    return {};
}

void NTFSFilesystem::clearCollationRuleList()
{
    while (!collationRules_.empty())
        collationRules_.pop_front();
}

// One rule object exists per number and is shared by its users. An unknown number gives an empty
// result and is not stored. Holders of a rule keep it alive after clearCollationRuleList(), but
// the next request then creates a new one.
std::shared_ptr<NTFSCollationRule> NTFSFilesystem::getCollationRule(std::uint32_t ruleNumber)
{
    if (auto held = findCollationRule(ruleNumber))
        return held;
    std::shared_ptr<NTFSCollationRule> rule;
    const auto number = static_cast<std::int32_t>(ruleNumber);
    switch (ruleNumber) {
    case 0x00:
        rule = std::make_shared<NTFSCollationRuleBinary>(number);
        break;
    case 0x01:
        // This rule and the next receive the filesystem, the others only their number. They are
        // the reason the list is cleared when the upper-case table changes.
        rule = std::make_shared<NTFSCollationRuleFileName>(this, number);
        break;
    case 0x02:
        rule = std::make_shared<NTFSCollationRuleWString>(this, number);
        break;
    case 0x10:
        rule = std::make_shared<NTFSCollationRuleU32>(number);
        break;
    case 0x11:
        rule = std::make_shared<NTFSCollationRuleQuotaSid>(number);
        break;
    case 0x12:
        rule = std::make_shared<NTFSCollationRuleSecurityDescriptorHash>(number);
        break;
    case 0x13:
        rule = std::make_shared<NTFSCollationRuleU32Sequence>(number);
        break;
    case 0xFFFFFFFE:
        rule = std::make_shared<NTFSCollationRuleGUID>(number);
        break;
    default:
        return {};
    }
    collationRules_.push_back(rule);
    return rule;
}

// A single buffer of one cluster is shared by all callers, so its contents last only until the
// next user fills it. It is created once the cluster size is known; before that the result is
// empty.
std::shared_ptr<NTFSWorkBuffer> NTFSFilesystem::getWorkBuffer()
{
    if (!workBuffer_ && bytesPerCluster_ != 0)
        workBuffer_ = std::make_shared<NTFSWorkBuffer>(bytesPerCluster_);
    return workBuffer_;
}

// Buffers are kept per unit size and reused, so two streams with equal units work in the same
// buffer.
std::shared_ptr<NTFSCompressionBuffer> NTFSFilesystem::getCompressionBuffer(std::uint32_t unitSize)
{
    for (const auto& buffer : compressionBuffers_)
        if (buffer->getUnitSize() == unitSize)
            return buffer;
    compressionBuffers_.push_back(std::make_shared<NTFSCompressionBuffer>(unitSize, bytesPerSector_));
    return compressionBuffers_.back();
}

// Selects where a file's security lives: from the versions above 1.2 on, files refer to the shared
// database by an ID. The root directory is the exception and keeps a descriptor of its own, as
// setDefaultSecurity() also assumes.
bool NTFSFilesystem::usesSecurityId(std::uint64_t recordNumber) const
{
    return version_ > 0x0102 && recordNumber != 5;
}

std::shared_ptr<NTFSStandardInformation> NTFSFilesystem::createStandardInformation(std::uint64_t recordNumber,
                                                                                   bool setTimesToNow) const
{
    // The first argument is the negated answer: files that do not use a security ID get the other
    // form of the attribute.
    return std::make_shared<NTFSStandardInformation>(!usesSecurityId(recordNumber), setTimesToNow);
}

NTFSIndexHandle NTFSFilesystem::getDirectoryIndex(std::uint64_t recordNumber)
{
    if (!indexServer_)
        return {};
    return indexServer_->getIndex(recordNumber, u"$I30");
}

// Finds a directory's entry by going through its parent: the record's own name attribute supplies
// the parent's number and the name, and the parent's index is then searched for that name. The
// result is empty if any link is missing. The root is answered from the cached entry, which is
// empty before a mount or format has completed.
DirectoryEntryRef NTFSFilesystem::getDirectory(std::uint64_t recordNumber)
{
    Core::TraceScope trace(kClassName, "getDirectory");
    if (recordNumber == 5)
        return rootDirectory_;
    NTFSFileHandle file = streamServer_ ? streamServer_->getCollection(recordNumber) : NTFSFileHandle();
    std::shared_ptr<NTFSAttribute> name = file ? file->getAttribute(0x30, u"") : nullptr;
    if (!name)
        return {};
    std::array<std::uint8_t, NTFSDirectoryEntryData::kMaximumLength> value{};
    const auto length = static_cast<std::uint32_t>(name->readAt(0, value.data(), value.size(), true));
    // A missing or cut-off value is rejected before it is decoded, because the decoder takes its
    // fields from these bytes.
    if (length < NTFSDirectoryEntryData::kMinimumLength)
        return {};
    NTFSDirectoryEntryData data(value.data(), length);
    NTFSIndexHandle parent = getDirectoryIndex(data.getParentRecordNumber());
    NTFSIndexCursorHandle cursor = parent ? parent->getCursor(parent) : NTFSIndexCursorHandle();
    if (!cursor)
        return {};
    NTFSDirectoryEntry key(data.getName());
    std::shared_ptr<NTFSIndexEntry> entry = cursor->findEntryEQ(key.getIndexEntry());
    if (!entry)
        return {};
    return std::make_shared<NTFSDirectoryDirectoryEntry>(this, entry);
}

// Adds a name in two places that have to agree: the parent's index and the file's own record. A
// name the caller can correct, invalid or already present, gives an empty result with a status,
// whereas a failure after the index has changed throws. A generated or given 8.3 alias is added as
// a second pair. The returned entry is that of the name asked for, not of the alias.
std::shared_ptr<NTFSIndexEntry> NTFSFilesystem::addFileNameToDirectoryAndCollection(
    FilesystemStatus& status, std::uint64_t parentReference, const std::u16string& name, std::uint64_t recordNumber,
    std::uint32_t fileAttributes, std::uint64_t allocatedSize, std::uint64_t dataSize, bool posix,
    NTFSIndexCursorHandle cursor, const std::u16string& shortName, const std::uint64_t* creationTime,
    const std::uint64_t* modificationTime, const std::uint64_t* mftChangeTime, const std::uint64_t* accessTime)
{
    Core::TraceScope trace(kClassName, "addFileNameToDirectoryAndCollection");
    // The reference also carries a sequence number, and the index is looked up by the record
    // number alone. The full reference still goes into the name itself.
    const std::uint64_t parent = parentReference & NTFSFileNameLayout::kRecordNumberMask;
    NTFSFileHandle file = streamServer_ ? streamServer_->getCollection(recordNumber) : NTFSFileHandle();
    if (!file)
        throwNTFSUnexpectedError(kSource, __LINE__);
    std::shared_ptr<NTFSStandardInformation> information = file->getStandardInformation();
    // 0 marks a POSIX name, 1 a long name that needs an alias, 2 the alias, and 3 a name that is
    // valid both ways and needs none. "README.TXT" becomes 3, "My long document.text" becomes 1.
    std::uint8_t nameSpace = 0;
    if (!posix) {
        if (!isValidLongName(name)) {
            status.set(FilesystemStatus::fsInvalidPath);
            return {};
        }
        nameSpace = isValidShortName(name) ? 3 : 1;
    } else {
        // A POSIX name is accepted without the name checks, and the attributes come from the file
        // itself instead of the argument. keyFor captures by reference and therefore sees the
        // replaced value.
        fileAttributes = information->getFileAttributes();
    }
    information->setTimes(creationTime, modificationTime, mftChangeTime, accessTime);
    const auto keyFor = [&](const std::u16string& text, std::uint8_t space) {
        return file->makeFileNameKey(text, parentReference, fileAttributes, space, allocatedSize, dataSize);
    };
    // Callers that add many names to one directory can pass their cursor; otherwise one is opened
    // for this call.
    if (!cursor) {
        NTFSIndexHandle index = getDirectoryIndex(parent);
        if (!index)
            throwNTFSUnexpectedError(kSource, __LINE__);
        cursor = index->getCursor(index);
    }
    NTFSDirectoryEntry key = keyFor(name, nameSpace);
    // The index decides about duplicates, so it comes before the record: on a collision the file
    // has not yet received the name.
    std::shared_ptr<NTFSIndexEntry> inserted = cursor->createIndexEntry(key.getIndexEntry());
    if (!inserted) {
        status.set(FilesystemStatus::fsAlreadyExists);
        return {};
    }
    if (!file->addFileName(name, parentReference, fileAttributes, nameSpace))
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (nameSpace == 1) {
        NTFSShortFileName generator(upCaseTable_ ? upCaseTable_->convertToUpper(name) : name);
        // A given alias only when it is a valid 8.3 name.
        bool preferred = !shortName.empty() && isValidShortName(shortName);
        std::u16string candidate = preferred ? shortName : generator.getShortName();
        // Tries aliases until the index accepts one. If a given alias is taken, the generator's
        // first name is tried next without being incremented, since it has not been used yet;
        // after that each collision moves the generator on.
        for (;;) {
            NTFSDirectoryEntry alias = keyFor(candidate, 2);
            if (cursor->createIndexEntry(alias.getIndexEntry()))
                break;
            if (!preferred)
                generator.increment();
            preferred = false;
            candidate = generator.getShortName();
        }
        // Only the candidate that the index accepted is recorded in the file.
        if (!file->addFileName(candidate, parentReference, fileAttributes, 2))
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    return inserted;
}

DirectoryEntryRef NTFSFilesystem::getRootDirectory()
{
    return rootDirectory_;
}

std::u16string NTFSFilesystem::getVolumeName()
{
    if (!volumeFile_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    return volumeFile_->getVolumeName();
}

// Works only on a writable filesystem and marks the volume as needing a check, which
// checkConsistency() then reports.
void NTFSFilesystem::setChkdskBit(FilesystemStatus& status)
{
    if (isReadOnly()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return;
    }
    if (!volumeFile_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    status.set(FilesystemStatus::fsOk);
    volumeFile_->setChkdskBitState(true);
}

bool NTFSFilesystem::isChkdskBitSet() const
{
    return volumeFile_ && volumeFile_->getChkdskBitState();
}

std::ostream& NTFSFilesystem::diagnosticDisplay(std::ostream& out)
{
    Core::TraceScope trace(kClassName, "diagnosticDisplay");
    // The stream takes narrow characters, so units outside ASCII are left out: a label "Café" is
    // shown as "Caf".
    const auto narrow = [](const std::u16string& text) {
        std::string result;
        for (char16_t unit : text)
            if (unit < 0x80)
                result += static_cast<char>(unit);
        return result;
    };
    // The labels are padded to a common width and need a space as fill. The caller's fill
    // character is put back at the end.
    const char fill = out.fill(' ');
    const auto line = [&out](const char* label, const auto& value) {
        // The width of 37 is the length of the longest label, and it applies only to the next
        // item, so the values are not padded.
        out << std::setw(37) << label << ": " << value << std::endl;
    };
    line("Volume Name", volumeFile_ ? narrow(volumeFile_->getVolumeName()) : std::string());
    line("Volume Version", volumeFile_ ? narrow(volumeFile_->getVersionString()) : std::string());
    line("Chkdsk bit", volumeFile_ && volumeFile_->getChkdskBitState() ? "set" : "unset");
    line("Log File state", isLogFileFlushed() ? "flushed" : "un-flushed");
    line("serialNumber", serialNumber_);
    line("bytesPerSector", bytesPerSector_);
    line("numberSectors", numberSectors_);
    line("bytesPerCluster", bytesPerCluster_);
    line("totalClusters", totalClusters_);
    line("mftStartLcn", mftStartLcn_);
    line("mft2StartLcn", mft2StartLcn_);
    line("clustersPerFileRecordSegment", clustersPerFileRecord_);
    line("fileRecordsPerCluster", fileRecordsPerCluster_);
    line("bytesPerFileRecordSegment", bytesPerFileRecord_);
    line("defaultBytesPerIndexAllocationBuffer", bytesPerIndexBuffer_);
    line("defaultBlocksPerIndexAllocationBuffer", blocksPerIndexBuffer_);
    line("compressionEnabled", compressionEnabled_ ? 1 : 0);
    out.fill(fill);
    return out;
}

// Only the mount type changes. The servers and everything they have loaded remain in use.
void NTFSFilesystem::promoteReadOnlyToReadWrite(FilesystemStatus& status)
{
    mountType_ = mountReadWrite;
    status.set(FilesystemStatus::fsOk);
}

// Checks the log before the volume's check flag, so a volume with both conditions reports
// fsLogNotFlushed.
bool NTFSFilesystem::checkConsistency(FilesystemStatus& status)
{
    Core::TraceScope trace(kClassName, "checkConsistency");
    status.set(FilesystemStatus::fsOk);
    if (!isLogFileFlushed()) {
        status.set(FilesystemStatus::fsLogNotFlushed);
        return false;
    }
    if (volumeFile_ && volumeFile_->getChkdskBitState()) {
        status.set(FilesystemStatus::fsMayNotBeConsistent);
        return false;
    }
    return true;
}

bool NTFSFilesystem::isLogFileFlushed()
{
    NTFSLogFile log;
    // The state is valid only after checkFlushed() has succeeded, so a log that cannot be examined
    // counts as not flushed.
    return log.checkFlushed(this) && log.isFlushed();
}

std::int64_t NTFSFilesystem::getMaximumFileSize()
{
    return std::numeric_limits<std::int64_t>::max();
}

std::int64_t NTFSFilesystem::getTotalBytes(FilesystemStatus& status)
{
    if (!clusterServer_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    status.set(FilesystemStatus::fsOk);
    // Taken from the cluster server, so only whole clusters count and the total can be smaller
    // than the device.
    return static_cast<std::int64_t>(clusterServer_->getTotalClusters() * bytesPerCluster_);
}

std::int64_t NTFSFilesystem::getFreeBytes(FilesystemStatus& status)
{
    if (!clusterServer_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    status.set(FilesystemStatus::fsOk);
    return static_cast<std::int64_t>(clusterServer_->getFreeClusters() * bytesPerCluster_);
}

// Takes the free clusters of a range out of circulation until unreserveClusterExtent() returns
// them. The record of what was taken lives in memory only, in reservedExtents_, so both calls have
// to go to the same object.
void NTFSFilesystem::reserveClusterExtent(std::int64_t firstLcn, std::int64_t count)
{
    Core::TraceScope trace(kClassName, "reserveClusterExtent");
    if (!clusterServer_ || !clusterServer_->getBitmap() || firstLcn < 0 || count < 0 ||
        static_cast<std::uint64_t>(count) > clusterServer_->getTotalClusters() - static_cast<std::uint64_t>(firstLcn))
        throwNTFSUnexpectedError(kSource, __LINE__);
    // The extent may lie in the MFT zone: the zone is given up first.
    clusterServer_->removeMFTZoneReservation();
    // Only the free clusters are taken, and kept in mind: those in use stay
    // their files' when the extent is given back.
    NTFSBitmap& bitmap = *clusterServer_->getBitmap();
    const auto end = static_cast<std::uint64_t>(firstLcn + count);
    // Reserving ten clusters from 100 while 104 and 105 are in use stores (100, 4) and (106, 4).
    // Each pass asks for the next free run and cuts it at the end of the range; no run, or one
    // starting beyond the range, ends the loop.
    for (auto at = static_cast<std::uint64_t>(firstLcn); at < end;) {
        std::uint64_t run = 0;
        const std::uint64_t length = bitmap.findNextForwardRunClear(at, run);
        if (length == 0 || run >= end)
            break;
        const std::uint64_t taken = std::min(run + length, end) - run;
        bitmap.allocateContiguousRun(run, taken);
        reservedExtents_.emplace_back(run, taken);
        at = run + taken;
    }
}

// Releases whatever part of the range was actually reserved. The range need not match an earlier
// reservation, and clusters that were in use all along are not touched.
void NTFSFilesystem::unreserveClusterExtent(std::int64_t firstLcn, std::int64_t count)
{
    Core::TraceScope trace(kClassName, "unreserveClusterExtent");
    if (!clusterServer_ || firstLcn < 0 || count < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const auto first = static_cast<std::uint64_t>(firstLcn);
    const std::uint64_t end = first + static_cast<std::uint64_t>(count);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
    for (const auto& [start, length] : reservedExtents_) {
        // The overlap of the held extent and the range. With (100, 10) held and four clusters
        // returned from 103, low is 103 and high 107: those four are freed, and (100, 3) and (107,
        // 3) are kept.
        const std::uint64_t low = std::max(start, first);
        const std::uint64_t high = std::min(start + length, end);
        if (low >= high) {
            kept.emplace_back(start, length);
            continue;
        }
        clusterServer_->deallocate(static_cast<std::int64_t>(low), high - low);
        if (start < low)
            kept.emplace_back(start, low - start);
        if (high < start + length)
            kept.emplace_back(high, start + length - high);
    }
    // The remainder is built in a second list because the loop is still walking the first.
    reservedExtents_.swap(kept);
    // Given up by the reservation even where nothing was free.
    clusterServer_->detectMFTZoneReservation();
}

FilesystemFormatType NTFSFilesystem::getFilesystemFormat()
{
    return formatFromVersion(version_, nt351_);
}

// Version 1.2 belongs to two formats, so the flag has to decide between them. Version 3.1 is
// reported as XP even on a volume formatted as Vista, because the version alone does not
// distinguish them.
FilesystemFormatType NTFSFilesystem::formatFromVersion(std::uint32_t version, bool nt351)
{
    switch (version) {
    case 0x0102:
        return nt351 ? fsfNtfsWindowsNt351 : fsfNtfsWindowsNt40;
    case 0x0300:
        return fsfNtfsWindows2000;
    case 0x0301:
        return fsfNtfsWindowsXP;
    default:
        return fsfUnknown;
    }
}

// Writes out what the servers hold, in the order in which one server's writes can change another's
// data. The stream server comes last so that it sees the final records; flushing it earlier would
// leave later changes unwritten.
void NTFSFilesystem::flush()
{
    // Index blocks first: their writes change FILE records and bitmaps.
    if (indexServer_)
        indexServer_->flush();
    // $Bitmap before the records: its writes change record 6.
    if (clusterServer_ && !clusterServer_->flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
    // A record that could not be written is reported here, not dropped.
    if (streamServer_ && !streamServer_->flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
}

void NTFSFilesystem::getBadClusters(std::vector<std::pair<std::int64_t, std::int64_t>>& runs)
{
    NTFSBadClusterFile badClusters;
    badClusters.getBadClusters(this, runs);
}

// Makes room for a batch of new files in advance, with a tenth added: for 100 files and 50 free
// records it wants 110 and extends the MFT by 60. If that fails, the disk-full exception is raised
// before any of the files exists.
void NTFSFilesystem::ensureFreeFileRecords(std::uint64_t count)
{
    if (!streamServer_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint64_t wanted = count + count / 10;
    const std::uint64_t free = streamServer_->getMaxMFTRecords() - streamServer_->getUsedMFTRecords();
    if (wanted >= free && !streamServer_->extendMFT(wanted - free))
        throwNTFSDiskFull(kSource, __LINE__, 0);
}

// Gives a file default security if it has none. Newer formats store an ID in the standard
// information, while older ones and the root directory hold a descriptor attribute. securityId
// works both ways: a known ID passed in is reused, and the one in effect comes back, so a caller
// can carry it from record to record and the shared descriptor is built once.
bool NTFSFilesystem::setDefaultSecurity(std::uint64_t recordNumber, std::uint32_t& securityId)
{
    Core::TraceScope trace(kClassName, "setDefaultSecurity");
    NTFSFileHandle file = streamServer_ ? streamServer_->getCollection(recordNumber) : NTFSFileHandle();
    if (!file)
        return false;
    const FilesystemFormatType format = getFilesystemFormat();
    const bool olderFormat = format == fsfNtfs || format == fsfNtfsWindowsNt351 || format == fsfNtfsWindowsNt40;
    std::vector<std::uint8_t> descriptor;
    if (recordNumber != kRootDirectoryRecord && !olderFormat) {
        NTFSSecurityDatabase* database = getSecurityDatabase();
        const auto information = file->getStandardInformation();
        // The short form of the standard information has no field for a security ID.
        if (database == nullptr || information->getValueLength() < NTFSStandardInformation::kLongLength)
            return false;
        // An ID already assigned is kept and reported instead of being overwritten.
        if (information->getSecurityId() != 0) {
            securityId = information->getSecurityId();
            return true;
        }
        // The conditions run in order: look the ID up, and only if it is unknown build the default
        // descriptor and have the database assign an ID to it.
        if (!database->getDescriptorById(securityId, descriptor) &&
            (!database->buildDefaultDescriptor(securityId, descriptor) ||
             !database->getSecurityIdForDescriptor(descriptor.data(), static_cast<std::uint32_t>(descriptor.size()),
                                                   securityId)))
            return false;
        information->setSecurityId(securityId);
        return true;
    }
    // An existing descriptor is left alone. The temporary database object is used here just to
    // build the bytes, so this path also works on formats without a security database.
    if (!file->getAttribute(kSecurityDescriptorType, u"") &&
        NTFSSecurityDatabase(this).buildDefaultDescriptor(securityId, descriptor)) {
        auto attribute = file->createNewAttribute(kSecurityDescriptorType, u"", nullptr, 0, 0, false);
        if (!attribute || attribute->writeAt(0, descriptor.data(), descriptor.size(), true) != descriptor.size())
            return false;
    }
    return true;
}

// Replaces one SID by another in the quota data, the security database and the descriptors held by
// the system records themselves. The two databases are optional and are skipped when absent.
// Changes go through the usual caches and reach the disk with flush().
bool NTFSFilesystem::updateSid(const std::vector<std::uint8_t>& oldSid, const std::vector<std::uint8_t>& newSid,
                               std::int32_t mode)
{
    Core::TraceScope trace(kClassName, "updateSid");
    const NTFSSid from(oldSid.data(), oldSid.size());
    const NTFSSid to(newSid.data(), newSid.size());
    if (!from.isValid() || !to.isValid() || !streamServer_ || isReadOnly())
        return false;
    // In this mode a volume with an encrypted file is refused, and the check comes before the
    // first replacement so that a refusal changes nothing.
    if (mode == 1 && holdsEncryptedFile())
        return false;
    if (NTFSQuotaDatabase* quotas = getQuotaDatabase())
        quotas->replaceSid(from, to);
    if (NTFSSecurityDatabase* security = getSecurityDatabase())
        security->replaceSid(from, to);
    std::vector<std::uint8_t> buffer(5000);
    for (std::uint64_t record = 0; record <= kLastSidRecord; ++record) {
        const NTFSStreamHandle stream = streamServer_->getStreamHandle(record, kSecurityDescriptorType, u"");
        if (!stream.hasAttribute())
            continue;
        // The buffer is reused between records and only grows, so the length of each descriptor
        // has to be passed along instead of the buffer's size.
        const std::uint64_t length = stream.getAttribute()->getLength();
        if (length > buffer.size())
            buffer.resize(length);
        if (stream.getAttribute()->readAt(0, buffer.data(), length, true) != length)
            continue;
        NTFSSecurityDescriptor descriptor(buffer.data(), length);
        // The descriptor is written back only if it parsed, contained the old SID and could be
        // encoded again. The length stays the same, so the attribute is overwritten in place.
        if (descriptor.parse() && descriptor.replaceSid(from, to) && descriptor.write(buffer.data(), length))
            stream.getAttribute()->writeAt(0, buffer.data(), length, true);
    }
    return true;
}

// Walks all allocated records up to the first encrypted file, so on a large volume without one it
// reads the whole MFT.
bool NTFSFilesystem::holdsEncryptedFile()
{
    for (std::uint64_t record = 0; record < streamServer_->getMaxMFTRecords(); ++record) {
        if (!streamServer_->checkRecordAllocated(record))
            continue;
        // The file's own view: changes not yet written count.
        NTFSFileHandle file = streamServer_->getCollection(record);
        // Records without standard information, such as those that only extend another file's
        // record, are passed over before their flags are asked for.
        if (file && file->getAttribute(kStandardInformationType, u"") &&
            (file->getStandardInformation()->getFileAttributes() & kEncryptedFlag) != 0)
            return true;
    }
    return false;
}

void NTFSFilesystem::doSetVolumeName(FilesystemStatus& status, const std::u16string& label)
{
    if (isReadOnly()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return;
    }
    if (!volumeFile_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    status.set(FilesystemStatus::fsOk);
    volumeFile_->setVolumeName(label);
    // The info object given at mount time is shared with the caller, so its name is kept in step
    // with the volume.
    if (info_)
        info_->volumeName = label;
}

// Mixes the seed by adding its own bytes and rotating, and never returns 0. A non-zero seed gives
// a repeatable result unless the mixing ends in 0; seed 0 starts from the current time.
std::uint64_t generatePseudoRandom64(std::uint64_t seed)
{
    std::uint64_t x = seed;
    for (;;) {
        if (x == 0)
            x = Utilities::DateTimeWin32::getCurrentTimeLocal().getValue();
        for (unsigned k = 0; k < 56; k += 8) {
            x += (x >> k) & 0xFF;
            // A rotation to the right by two, which loses no bits. Seed 1 becomes 2 in the first
            // addition, and the rotation moves that bit to the top of the word.
            x = (x >> 2) | (x << 62);
        }
        x += x >> 56;
        x = (x >> 2) | (x << 62);
        // A result of 0 goes round again and then takes the clock as its new seed.
        if (x != 0)
            return x;
    }
}

} // namespace Tovra::Filesystem
