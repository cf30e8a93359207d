#include "Filesystem/Ntfs/NTFSQuotaDatabase.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSMetadataFileLookup.h"
#include "Filesystem/Ntfs/NTFSSid.h"
#include "Utilities/Properties/DateTime.h"

#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSQuotaDatabase";
constexpr const char* kSource = "src/Filesystem/NTFSQuotaDatabase";

std::vector<std::uint8_t> ownerIdKey(std::uint32_t ownerId)
{
    std::uint8_t key[4];
    Core::storeLittleEndian32(key, ownerId);
    std::vector<std::uint8_t> entry(NTFSIndexEntry::entryLengthFor(4, 0));
    NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), key, 4, nullptr, 0);
    return entry;
}

} // namespace

NTFSQuotaDatabase::NTFSQuotaDatabase(NTFSFilesystem* filesystem) : filesystem_(filesystem)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSQuotaDatabase::~NTFSQuotaDatabase()
{
    Core::TraceScope trace(kClassName, "Destructor");
    owners_.reset();
    quota_.reset();
}

bool NTFSQuotaDatabase::create(std::uint64_t parentReference)
{
    Core::TraceScope trace(kClassName, "create");
    NTFSIndexServer* server = filesystem_ ? filesystem_->getIndexServer() : nullptr;
    if (!server)
        return false;
    quota_ = server->createIndex(u"$Q", 16, 0, true, 0, true);
    if (!quota_)
        return false;
    const std::uint64_t record = quota_->getMftRecordNumber();
    owners_ = server->createIndexAt(record, u"$O", 17, 0, true);
    // View index, archive, system and hidden.
    if (!owners_ || !nameNewMetadataFile(filesystem_, record, parentReference, u"$Quota", 0x0004, 0x20000026,
                                         0x20000026))
        return false;
    // The defaults record: owner id 1, no limits, no SID.
    std::uint8_t key[4];
    Core::storeLittleEndian32(key, 1);
    std::uint8_t data[NTFSQuotaRecordLayout::kSid] = {};
    using namespace NTFSQuotaRecordLayout;
    Core::storeLittleEndian32(data + kVersion, 2);
    Core::storeLittleEndian32(data + kFlags, 0x201);
    Core::storeLittleEndian64(data + kChangeTime, Utilities::DateTimeWin32::getCurrentTimeUtc().getValue());
    Core::storeLittleEndian64(data + kThreshold, ~std::uint64_t{0});
    Core::storeLittleEndian64(data + kLimit, ~std::uint64_t{0});
    std::vector<std::uint8_t> entry(NTFSIndexEntry::entryLengthFor(4, sizeof(data)));
    NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), key, 4, data, sizeof(data));
    NTFSIndexCursorHandle cursor = quota_->getCursor(quota_);
    return cursor && cursor->createIndexEntry(entry.data()) != nullptr;
}

bool NTFSQuotaDatabase::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    NTFSIndexServer* server = filesystem_ ? filesystem_->getIndexServer() : nullptr;
    if (!server)
        return false;
    quota_ = server->getIndex(kQuotaRecord, u"$Q");
    if (quota_)
        owners_ = server->getIndex(kQuotaRecord, u"$O");
    return quota_ && owners_;
}

std::shared_ptr<NTFSSid> NTFSQuotaDatabase::viewQuotaRecordSid(const NTFSIndexEntry& entry)
{
    std::uint8_t* record = entry.getDataWithin(NTFSQuotaRecordLayout::kSid);
    if (!record)
        throwNTFSBadDataError(kSource, __LINE__);
    const std::size_t rest = entry.getDataLength() - NTFSQuotaRecordLayout::kSid;
    if (rest == 0)
        return std::make_shared<NTFSSid>();
    // The SID fills the record's tail, padding to 8 bytes at most.
    const std::size_t length = NTFSSid::validLength(record + NTFSQuotaRecordLayout::kSid, rest);
    if (length == 0 || rest - length >= 8)
        throwNTFSBadDataError(kSource, __LINE__);
    return std::make_shared<NTFSSid>(record + NTFSQuotaRecordLayout::kSid, length, false);
}

std::uint32_t NTFSQuotaDatabase::ownerIdOf(const NTFSIndexEntry& entry)
{
    const std::uint8_t* data = entry.getDataWithin(4);
    const std::uint8_t* key = entry.getKey();
    if (!data || !key || NTFSSid::validLength(key, entry.getKeyLength()) != entry.getKeyLength())
        throwNTFSBadDataError(kSource, __LINE__);
    return Core::loadLittleEndian32(data);
}

bool NTFSQuotaDatabase::replaceSid(const NTFSSid& oldSid, const NTFSSid& newSid)
{
    Core::TraceScope trace(kClassName, "replaceSid");
    if (!quota_ || !owners_)
        return false;
    NTFSIndexCursorHandle owners = owners_->getCursor(owners_);
    NTFSIndexCursorHandle quota = quota_->getCursor(quota_);
    if (!owners || !quota)
        return false;
    if (oldSid.getLength() != newSid.getLength() || !newSid.isValid())
        return true;
    std::vector<std::uint32_t> rekeyed;
    std::vector<std::vector<std::uint8_t>> oldKeys;
    for (auto entry = owners->getFirstIndexEntry(); entry; entry = owners->getNextIndexEntry()) {
        const std::uint32_t ownerId = ownerIdOf(*entry);
        const auto key = ownerIdKey(ownerId);
        const auto record = quota->findEntryEQ(key.data());
        if (!record)
            continue;
        const auto sid = viewQuotaRecordSid(*record);
        if (!sid->isValid() || !sid->replaceIfEqual(oldSid, newSid))
            continue;
        record->markParentBlockDirty();
        rekeyed.push_back(ownerId);
        oldKeys.emplace_back(entry->getEntry(), entry->getEntry() + entry->getEntryLength());
    }
    // Re-keyed after the walk, so that it does not meet them again.
    for (std::size_t i = 0; i < rekeyed.size(); ++i) {
        if (owners->findEntryEQ(oldKeys[i].data()))
            owners->deleteCurrentEntry();
        std::uint8_t data[4];
        Core::storeLittleEndian32(data, rekeyed[i]);
        std::vector<std::uint8_t> entry(
            NTFSIndexEntry::entryLengthFor(static_cast<std::uint16_t>(newSid.getLength()), 4));
        NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), newSid.getBytes(),
                                                     static_cast<std::uint16_t>(newSid.getLength()), data, 4);
        owners->createIndexEntry(entry.data());
    }
    return true;
}

} // namespace Tovra::Filesystem
