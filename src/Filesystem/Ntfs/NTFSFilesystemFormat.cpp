// The last steps of a new volume's format: $Secure and the $Extend
// directory with its databases, the system files' security and the
// reserved records.
#include "Filesystem/Ntfs/NTFSFilesystem.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSObjectIdDatabase.h"
#include "Filesystem/Ntfs/NTFSQuotaDatabase.h"
#include "Filesystem/Ntfs/NTFSReparsePointDatabase.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSMFTBitmap.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSMetadataFileLookup.h"
#include "Filesystem/Ntfs/NTFSSecurityDatabase.h"

#include <map>
#include <utility>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSFilesystem";
constexpr const char* kSource = "src/Filesystem/NTFSFilesystem";
// A file reference keeps the record number in the low 48 bits and the sequence number in the top
// 16. The shift binds before the OR, so record 5 with sequence 5 gives 0x0005000000000005.
constexpr std::uint64_t kRootDirectoryReference = 5 | std::uint64_t{5} << 48;
constexpr std::uint64_t kExtendRecord = 11;
constexpr std::uint64_t kExtendReference = kExtendRecord | kExtendRecord << 48;
constexpr std::uint32_t kData = 0x80;
constexpr std::uint32_t kHiddenSystem = 0x6;

// The template security id of each system file, by record.
constexpr std::pair<std::uint64_t, std::uint32_t> kSystemFileSecurity[] = {
    {0, 0x100}, {1, 0x100}, {2, 0x100}, {5, 0xFFFF}, {6, 0x100}, {8, 0x100}, {9, 0x101}, {10, 0x100}, {11, 0x101}};

} // namespace

// The order matters: $Extend needs its index and its name in the root before the quota, reparse
// point and object id databases are created under its reference. Each member is set only once its
// create succeeded. A failure returns false at once and undoes nothing here, so databases made
// earlier stay assigned.
bool NTFSFilesystem::createExtendedDatabases()
{
    Core::TraceScope trace(kClassName, "createExtendedDatabases");
    auto security = std::make_shared<NTFSSecurityDatabase>(this);
    if (!security->create())
        return false;
    securityDatabase_ = security;
    if (!indexServer_->createIndexAt(kExtendRecord, u"$I30", 1, 0x30, false))
        return false;
    // Hidden and system; the name carries the directory bit.
    if (!nameNewMetadataFile(this, kExtendRecord, kRootDirectoryReference, u"$Extend", 0, kHiddenSystem,
                             0x10000000 | kHiddenSystem))
        return false;
    auto quotas = std::make_shared<NTFSQuotaDatabase>(this);
    if (!quotas->create(kExtendReference))
        return false;
    quotaDatabase_ = quotas;
    auto reparsePoints = std::make_shared<NTFSReparsePointDatabase>(this);
    if (!reparsePoints->create(kExtendReference))
        return false;
    reparsePointDatabase_ = reparsePoints;
    auto objectIds = std::make_shared<NTFSObjectIdDatabase>(this);
    if (!objectIds->create(kExtendReference))
        return false;
    objectIdDatabase_ = objectIds;
    return true;
}

// A failed assignment is not reported; the loop goes on with the next record.
void NTFSFilesystem::setDefaultSecurityForSystemFiles()
{
    Core::TraceScope trace(kClassName, "setDefaultSecurityForSystemFiles");
    // Files of one template share the descriptor stored for the first.
    std::map<std::uint32_t, std::uint32_t> assigned;
    for (const auto& [record, kind] : kSystemFileSecurity) {
        const auto mapped = assigned.find(kind);
        std::uint32_t securityId = mapped != assigned.end() ? mapped->second : kind;
        // The call may replace securityId, so the id asked for is kept to compare. If 0x100 came
        // back for record 0 as 0x105, records 1, 2, 6, 8 and 10 would ask for 0x105. An id that
        // comes back unchanged needs no entry, as the template id is asked for again.
        const std::uint32_t asked = securityId;
        if (setDefaultSecurity(record, securityId) && securityId != asked)
            assigned[kind] = securityId;
    }
}

void NTFSFilesystem::markReservedRecords()
{
    Core::TraceScope trace(kClassName, "markReservedRecords");
    static constexpr std::uint64_t kOlder[] = {9, 10, 11, 12, 13, 14, 15};
    static constexpr std::uint64_t kNewer[] = {9, 12, 13, 14, 15};
    // Version 1.2 is 0x0102 and takes the longer list; 3.0 is 0x0300 and takes the one without
    // records 10 and 11, the latter being $Extend.
    const bool older = version_ < 0x0300;
    const std::uint64_t* first = older ? std::begin(kOlder) : std::begin(kNewer);
    const std::uint64_t* last = older ? std::end(kOlder) : std::end(kNewer);
    for (const std::uint64_t* record = first; record != last; ++record) {
        const NTFSStreamHandle data = streamServer_->createNewStreamHandle(*record, kData, u"", 0, 0);
        if (!data.hasAttribute())
            throwNTFSUnexpectedError(kSource, __LINE__);
        data.getFile()->getStandardInformation()->setFileAttributes(kHiddenSystem);
    }
    // $MFT holds at least the records $MFTMirr copies (a cluster's worth
    // with large clusters), each initialised.
    const std::uint64_t mirrored = mftMirrorDataBytes_ / bytesPerFileRecord_;
    // With 1024-byte records, 4096 mirrored bytes ask for 4 records and 65536 bytes for 64.
    if (streamServer_->getMaxMFTRecords() < mirrored) {
        // The bitmap may already count more records than $MFT holds.
        const std::uint64_t counted = streamServer_->getMFTBitmap()->getBitmapSize();
        // The growth is counted from the bitmap, not from $MFT: with 64 wanted and 24 counted, 40
        // are asked for. The call is made even with 0, because $MFT itself is still too short.
        if (!streamServer_->extendMFT(counted < mirrored ? mirrored - counted : 0))
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    // Record 9 gets its $Quota name in the root only here, after the loop above has given it a
    // data attribute.
    if (older) {
        FilesystemStatus status;
        if (!addFileNameToDirectoryAndCollection(status, kRootDirectoryReference, u"$Quota", 9, kHiddenSystem, 0, 0,
                                                 false, {}, u""))
            throwNTFSUnexpectedError(kSource, 699);
    }
}

} // namespace Tovra::Filesystem
