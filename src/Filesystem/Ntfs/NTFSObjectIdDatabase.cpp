#include "Filesystem/Ntfs/NTFSObjectIdDatabase.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSMetadataFileLookup.h"

#include <cstring>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSObjectIdDatabase";
constexpr const char* kSource = "src/Filesystem/NTFSObjectIdDatabase";
constexpr std::uint64_t kExtendDirectory = 11;

std::vector<std::uint8_t> searchKey(const NTFSGuid& id)
{
    std::vector<std::uint8_t> entry(NTFSIndexEntry::entryLengthFor(16, 0));
    NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), id.data(), 16, nullptr, 0);
    return entry;
}

} // namespace

NTFSObjectIdDatabase::NTFSObjectIdDatabase(NTFSFilesystem* filesystem) : filesystem_(filesystem)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSObjectIdDatabase::~NTFSObjectIdDatabase()
{
    Core::TraceScope trace(kClassName, "Destructor");
    index_.reset();
}

bool NTFSObjectIdDatabase::create(std::uint64_t parentReference)
{
    Core::TraceScope trace(kClassName, "create");
    index_ = createNewComplexViewFile(filesystem_, u"$O", kComparatorRule, u"$ObjId", parentReference);
    return static_cast<bool>(index_);
}

bool NTFSObjectIdDatabase::detect(const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "detect");
    const auto record = lookUpMetadataFile(filesystem_, kExtendDirectory, name.empty() ? u"$ObjId" : name);
    if (!record)
        return false;
    index_ = filesystem_->getIndexServer()->getComplexIndex(*record, u"$O", kComparatorRule);
    return static_cast<bool>(index_);
}

std::uint64_t NTFSObjectIdDatabase::fileReferenceOf(const NTFSIndexEntry& entry)
{
    const std::uint8_t* data = entry.getDataWithin(kDataLength);
    if (!data || entry.getKeyLength() != 16)
        throwNTFSBadDataError(kSource, __LINE__);
    return Core::loadLittleEndian64(data);
}

bool NTFSObjectIdDatabase::addObjectId(const std::uint8_t* value, std::uint64_t fileReference)
{
    Core::TraceScope trace(kClassName, "addObjectId");
    if (!index_)
        return false;
    std::uint8_t data[kDataLength];
    Core::storeLittleEndian64(data, fileReference);
    std::memcpy(data + 8, value + 16, kValueLength - 16);
    std::vector<std::uint8_t> entry(NTFSIndexEntry::entryLengthFor(16, kDataLength));
    NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), value, 16, data, kDataLength);
    NTFSIndexCursorHandle cursor = index_->getCursor(index_);
    return cursor->createIndexEntry(entry.data()) != nullptr;
}

std::uint64_t NTFSObjectIdDatabase::getFileReferenceForGuid(const NTFSGuid& id)
{
    if (!index_)
        return kNoFile;
    const auto key = searchKey(id);
    NTFSIndexCursorHandle cursor = index_->getCursor(index_);
    const auto found = cursor->findEntryEQ(key.data());
    return found ? fileReferenceOf(*found) : kNoFile;
}

bool NTFSObjectIdDatabase::updateFileReferenceForObjectId(const NTFSGuid& id, std::uint64_t fileReference)
{
    Core::TraceScope trace(kClassName, "updateFileReferenceForObjectId");
    if (!index_)
        return false;
    const auto key = searchKey(id);
    NTFSIndexCursorHandle cursor = index_->getCursor(index_);
    const auto found = cursor->findEntryEQ(key.data());
    if (!found)
        return false;
    fileReferenceOf(*found);
    Core::storeLittleEndian64(found->getDataWithin(kDataLength), fileReference);
    found->markParentBlockDirty();
    return true;
}

bool NTFSObjectIdDatabase::removeObjectId(const NTFSGuid& id, std::uint64_t recordNumber)
{
    Core::TraceScope trace(kClassName, "removeObjectId");
    if (!index_)
        return false;
    const auto key = searchKey(id);
    NTFSIndexCursorHandle cursor = index_->getCursor(index_);
    const auto found = cursor->findEntryEQ(key.data());
    if (!found || (fileReferenceOf(*found) & NTFSFileNameLayout::kRecordNumberMask) != recordNumber)
        return false;
    return cursor->deleteCurrentEntry();
}

bool NTFSObjectIdDatabase::mergeDatabase(const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "mergeDatabase");
    NTFSObjectIdDatabase other(filesystem_);
    if (!index_ || !other.detect(name))
        return false;
    NTFSIndexCursorHandle from = other.index_->getCursor(other.index_);
    NTFSIndexCursorHandle to = index_->getCursor(index_);
    for (auto entry = from->getFirstIndexEntry(); entry; entry = from->getNextIndexEntry()) {
        fileReferenceOf(*entry);
        to->createIndexEntry(entry->getEntry());
    }
    return true;
}

} // namespace Tovra::Filesystem
