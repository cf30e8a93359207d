#include "Filesystem/Ntfs/NTFSIndexServer.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexBlockCache.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <functional>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSIndexServer";
constexpr const char* kSource = "src/Filesystem/NTFSIndexServer";
constexpr std::uint64_t kRootDirectory = 5;
// What the INDEX_ROOT of a complex index records (u32 sequences).
constexpr std::uint32_t kComplexIndexCollationRule = 0x13;

} // namespace

bool NTFSIndexServerKey::operator<(const NTFSIndexServerKey& other) const
{
    if (recordNumber != other.recordNumber)
        return recordNumber < other.recordNumber;
    return name < other.name;
}

NTFSIndexServer::NTFSIndexServer(NTFSFilesystem* filesystem, NTFSStreamServer* streamServer)
    : cache_(std::make_shared<NTFSIndexBlockCache>()), filesystem_(filesystem), streamServer_(streamServer)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSIndexServer::~NTFSIndexServer()
{
    Core::TraceScope trace(kClassName, "Destructor");
    rootIndex_.reset();
    // Each index goes as by a purge: its root block first, then the index.
    std::vector<NTFSIndexHandle> open;
    for (auto& [key, index] : table_) {
        index.setOwner(nullptr);
        open.push_back(index);
    }
    table_.clear();
    for (auto& index : open)
        index->releaseRootBlock();
    open.clear();
    cache_.reset();
}

NTFSIndexHandle NTFSIndexServer::open(NTFSIndex* index, std::uint64_t recordNumber, const std::u16string& name,
                                      bool created)
{
    NTFSIndexHandle handle(index, this);
    const bool ok = created ? handle->initialise(handle) : handle->detect(handle);
    if (!ok) {
        handle.setOwner(nullptr);
        handle->releaseRootBlock();
        return {};
    }
    table_.emplace(NTFSIndexServerKey{recordNumber, name}, handle);
    return handle;
}

NTFSIndexHandle NTFSIndexServer::getIndex(std::uint64_t recordNumber, const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "getIndex");
    if (auto at = table_.find({recordNumber, name}); at != table_.end())
        return at->second;
    NTFSIndexHandle handle = open(new NTFSIndex(this, recordNumber, name, name), recordNumber, name, false);
    if (recordNumber == kRootDirectory && name == u"$I30")
        rootIndex_ = handle;
    return handle;
}

NTFSIndexHandle NTFSIndexServer::getComplexIndex(std::uint64_t recordNumber, const std::u16string& name,
                                                 std::int32_t comparatorRule)
{
    Core::TraceScope trace(kClassName, "getComplexIndex");
    if (auto at = table_.find({recordNumber, name}); at != table_.end())
        return at->second;
    return open(new NTFSComplexIndex(this, recordNumber, name, name, comparatorRule), recordNumber, name, false);
}

bool NTFSIndexServer::Create()
{
    Core::TraceScope trace(kClassName, "Create");
    auto runs = std::make_shared<NTFSExtentList>(filesystem_, 0);
    if (!runs->allocateContiguouslyAt(static_cast<std::int64_t>(filesystem_->getNewVolumeLayout().rootIndex),
                                      filesystem_->getBlocksPerIndexBuffer()))
        throwNTFSUnexpectedError(kSource, 80);
    // Directory-index flag, archive, system and hidden.
    const NTFSStreamHandle allocation = streamServer_->createNewNonResidentSystemStreamHandle(
        5, NTFSIndex::kIndexAllocation, u"$I30", runs, 0, u".", 0x10000026);
    if (!allocation.hasAttribute())
        throwNTFSUnexpectedError(kSource, 98);
    rootIndex_ = createIndexAt(5, u"$I30", 1, 0x30, false);
    if (!rootIndex_)
        throwNTFSUnexpectedError(kSource, 108);
    // The root starts as a large index: its INDEX_ROOT holds only the end
    // entry that points to the first block.
    NTFSIndexCursorHandle cursor = rootIndex_->getCursor(rootIndex_);
    if (!cursor || !cursor->pushRootDown(true))
        throwNTFSUnexpectedError(kSource, __LINE__);
    return true;
}

NTFSIndexHandle NTFSIndexServer::createAt(NTFSIndex* index, std::uint64_t recordNumber, const std::u16string& name)
{
    std::unique_ptr<NTFSIndex> owned(index);
    const NTFSStreamHandle root = streamServer_
                                      ? streamServer_->createNewStreamHandle(recordNumber, NTFSIndex::kIndexRoot, name,
                                                                             0, 0, index->isViewIndex() ? 2 : 1)
                                      : NTFSStreamHandle();
    if (!root.hasAttribute())
        throwNTFSUnexpectedError(kSource, 338);
    if (auto at = table_.find({recordNumber, name}); at != table_.end()) {
        // An index listed under the key is dropped first.
        NTFSIndexHandle listed = at->second;
        listed.setOwner(nullptr);
        table_.erase(at);
        listed->releaseRootBlock();
    }
    return open(owned.release(), recordNumber, name, true);
}

NTFSIndexHandle NTFSIndexServer::createOnNewRecord(const std::u16string& name, bool viewIndex,
                                                   std::uint16_t attributeFlags, bool setTimesToNow, int line,
                                                   const std::function<NTFSIndex*(std::uint64_t)>& make)
{
    const NTFSStreamHandle root =
        streamServer_ ? streamServer_->allocateNewStreamHandle(NTFSIndex::kIndexRoot, name, 0, viewIndex ? 2 : 1,
                                                               attributeFlags, setTimesToNow)
                      : NTFSStreamHandle();
    if (!root.hasAttribute())
        throwNTFSUnexpectedError(kSource, line);
    const std::uint64_t recordNumber = root.getFile()->getBaseMftRecordNumber();
    NTFSIndexHandle index = open(make(recordNumber), recordNumber, name, true);
    if (!index)
        root.getFile()->eraseOnRelease();
    return index;
}

NTFSIndexHandle NTFSIndexServer::createIndex(const std::u16string& name, std::int32_t collationRule,
                                             std::int32_t indexedAttributeType, bool viewIndex,
                                             std::uint16_t attributeFlags, bool setTimesToNow)
{
    Core::TraceScope trace(kClassName, "createIndex");
    return createOnNewRecord(name, viewIndex, attributeFlags, setTimesToNow, 253, [&](std::uint64_t recordNumber) {
        return new NTFSIndex(this, recordNumber, name, name, static_cast<std::uint32_t>(collationRule),
                             static_cast<std::uint32_t>(indexedAttributeType), viewIndex);
    });
}

NTFSIndexHandle NTFSIndexServer::createComplexIndex(const std::u16string& name, std::int32_t comparatorRule,
                                                    std::int32_t indexedAttributeType, std::uint16_t attributeFlags)
{
    Core::TraceScope trace(kClassName, "createComplexIndex");
    return createOnNewRecord(name, true, attributeFlags, true, 296, [&](std::uint64_t recordNumber) {
        return new NTFSComplexIndex(this, recordNumber, name, name, kComplexIndexCollationRule, comparatorRule,
                                    static_cast<std::uint32_t>(indexedAttributeType));
    });
}

NTFSIndexHandle NTFSIndexServer::createIndexAt(std::uint64_t recordNumber, const std::u16string& name,
                                               std::int32_t collationRule, std::int32_t indexedAttributeType,
                                               bool viewIndex)
{
    Core::TraceScope trace(kClassName, "createIndexAt");
    return createAt(new NTFSIndex(this, recordNumber, name, name, static_cast<std::uint32_t>(collationRule),
                                  static_cast<std::uint32_t>(indexedAttributeType), viewIndex),
                    recordNumber, name);
}

NTFSIndexHandle NTFSIndexServer::createComplexIndexAt(std::uint64_t recordNumber, const std::u16string& name,
                                                      std::int32_t comparatorRule, std::int32_t indexedAttributeType)
{
    Core::TraceScope trace(kClassName, "createComplexIndexAt");
    return createAt(new NTFSComplexIndex(this, recordNumber, name, name, kComplexIndexCollationRule, comparatorRule,
                                         static_cast<std::uint32_t>(indexedAttributeType)),
                    recordNumber, name);
}

void NTFSIndexServer::notifyDecrement(NTFSIndex* index, std::uint32_t count)
{
    const std::uint32_t threshold = 1 + (index->hasRootBlock() ? 1 : 0);
    if (count != threshold)
        return;
    auto at = table_.find({index->getMftRecordNumber(), index->getIndexName()});
    if (at == table_.end() || at->second.get() != index)
        return;
    NTFSIndexHandle last = at->second;
    last.setOwner(nullptr);
    table_.erase(at);
    index->releaseRootBlock();
}

bool NTFSIndexServer::deleteIndex(std::uint64_t recordNumber, const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "deleteIndex");
    NTFSFileHandle file = streamServer_ ? streamServer_->getCollection(recordNumber) : NTFSFileHandle();
    if (!file)
        return false;
    const bool saved = filesystem_->areIndexAttributesDeletable();
    filesystem_->setIndexAttributesDeletable(true);
    bool deleted = false;
    try {
        deleted = file->deleteAttribute(NTFSIndex::kIndexRoot, name) &&
                  file->deleteAttribute(NTFSIndex::kIndexAllocation, name) &&
                  file->deleteAttribute(NTFSIndex::kBitmap, name);
        if (!file->flush())
            deleted = false;
    } catch (...) {
        filesystem_->setIndexAttributesDeletable(saved);
        throw;
    }
    file.reset();
    filesystem_->setIndexAttributesDeletable(saved);
    return deleted;
}

void NTFSIndexServer::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    if (cache_)
        cache_->flush();
}

} // namespace Tovra::Filesystem
