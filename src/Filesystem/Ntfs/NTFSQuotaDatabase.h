// The quota file $Quota of $Extend: $Q holds each owner id's quota record,
// $O maps each owner's SID to its owner id. Opened on a mounted volume to
// exchange one SID for another in both.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSIndex.h"

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSIndexEntry;
class NTFSSid;

namespace NTFSQuotaRecordLayout {
constexpr std::size_t kVersion = 0;
constexpr std::size_t kFlags = 4;
constexpr std::size_t kBytesUsed = 8;
constexpr std::size_t kChangeTime = 16;
constexpr std::size_t kThreshold = 24;
constexpr std::size_t kLimit = 32;
constexpr std::size_t kExceededTime = 40;
constexpr std::size_t kSid = 48;
} // namespace NTFSQuotaRecordLayout

class NTFSQuotaDatabase {
public:
    static constexpr std::uint64_t kQuotaRecord = 24;

    explicit NTFSQuotaDatabase(NTFSFilesystem* filesystem);
    ~NTFSQuotaDatabase();
    NTFSQuotaDatabase(const NTFSQuotaDatabase&) = delete;
    NTFSQuotaDatabase& operator=(const NTFSQuotaDatabase&) = delete;

    // Makes $Quota with $Q, holding the defaults record, and an empty $O,
    // named in the directory of the parent reference ($Extend).
    bool create(std::uint64_t parentReference);
    // Opens $Q and $O of MFT record 24.
    bool detect();
    // False when the indexes cannot be walked; SIDs of another length change nothing.
    bool replaceSid(const NTFSSid& oldSid, const NTFSSid& newSid);

    // The owner's SID of a $Q entry, viewed in place; empty for the defaults
    // record, which has none. Bad data when the record is shorter than its
    // fixed part or its SID does not fill the rest of it.
    static std::shared_ptr<NTFSSid> viewQuotaRecordSid(const NTFSIndexEntry& entry);
    // The owner id of an $O entry; bad data when its key is no SID of the
    // key's length or its data holds no owner id.
    static std::uint32_t ownerIdOf(const NTFSIndexEntry& entry);

    const NTFSIndexHandle& getQuotaIndex() const { return quota_; }
    const NTFSIndexHandle& getOwnerIndex() const { return owners_; }

private:
    NTFSIndexHandle quota_;
    NTFSIndexHandle owners_;
    NTFSFilesystem* filesystem_;
};

} // namespace Tovra::Filesystem
