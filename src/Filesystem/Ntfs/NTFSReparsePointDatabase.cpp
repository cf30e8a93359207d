#include "Filesystem/Ntfs/NTFSReparsePointDatabase.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSMetadataFileLookup.h"

#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSReparsePointDatabase";
constexpr const char* kSource = "src/Filesystem/NTFSReparsePointDatabase";
constexpr std::uint64_t kExtendDirectory = 11;

std::vector<std::uint8_t> entryFor(const NTFSReparsePointKey& key)
{
    std::vector<std::uint8_t> entry(NTFSIndexEntry::entryLengthFor(12, 0));
    NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), key.data(), 12, nullptr, 0);
    return entry;
}

} // namespace

NTFSReparsePointDatabase::NTFSReparsePointDatabase(NTFSFilesystem* filesystem) : filesystem_(filesystem)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSReparsePointDatabase::~NTFSReparsePointDatabase()
{
    Core::TraceScope trace(kClassName, "Destructor");
    index_.reset();
}

bool NTFSReparsePointDatabase::create(std::uint64_t parentReference)
{
    Core::TraceScope trace(kClassName, "create");
    index_ = createNewComplexViewFile(filesystem_, u"$R", kComparatorRule, u"$Reparse", parentReference);
    return static_cast<bool>(index_);
}

bool NTFSReparsePointDatabase::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    const auto record = lookUpMetadataFile(filesystem_, kExtendDirectory, u"$Reparse");
    if (!record)
        return false;
    index_ = filesystem_->getIndexServer()->getComplexIndex(*record, u"$R", kComparatorRule);
    return static_cast<bool>(index_);
}

NTFSReparsePointKey NTFSReparsePointDatabase::makeKey(std::uint32_t tag, std::uint64_t fileReference)
{
    NTFSReparsePointKey key{};
    Core::storeLittleEndian32(key.data(), tag);
    Core::storeLittleEndian64(key.data() + 4, fileReference);
    return key;
}

NTFSReparsePointKey NTFSReparsePointDatabase::makeKey(const std::uint8_t* value, std::uint64_t length,
                                                      std::uint64_t fileReference)
{
    if (length < 4)
        throwNTFSBadDataError(kSource, __LINE__);
    return makeKey(length >= 8 ? Core::loadLittleEndian32(value) : 0, fileReference);
}

NTFSReparsePointKey NTFSReparsePointDatabase::keyOf(NTFSAttribute& attribute, std::uint64_t fileReference)
{
    std::uint8_t head[8] = {};
    const std::uint64_t length = attribute.getLength();
    const std::uint64_t wanted = length < 8 ? length : 8;
    if (attribute.readAt(0, head, wanted, true) != wanted)
        throwNTFSBadDataError(kSource, __LINE__);
    return makeKey(head, length, fileReference);
}

bool NTFSReparsePointDatabase::addReparseId(const NTFSReparsePointKey& key)
{
    Core::TraceScope trace(kClassName, "addReparseId");
    if (!index_)
        return false;
    const auto entry = entryFor(key);
    NTFSIndexCursorHandle cursor = index_->getCursor(index_);
    if (cursor->findEntryEQ(entry.data()))
        return false;
    return cursor->createIndexEntry(entry.data()) != nullptr;
}

bool NTFSReparsePointDatabase::removeReparseId(const NTFSReparsePointKey& key)
{
    Core::TraceScope trace(kClassName, "removeReparseId");
    if (!index_)
        return false;
    const auto entry = entryFor(key);
    NTFSIndexCursorHandle cursor = index_->getCursor(index_);
    return cursor->findEntryEQ(entry.data()) && cursor->deleteCurrentEntry();
}

} // namespace Tovra::Filesystem
