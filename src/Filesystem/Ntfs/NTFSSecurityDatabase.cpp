#include "Filesystem/Ntfs/NTFSSecurityDatabase.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSMetadataFileLookup.h"
#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSSecurityDatabase";
constexpr const char* kSource = "src/Filesystem/NTFSSecurityDatabase";
constexpr std::uint64_t kRootDirectory = 5;
constexpr std::uint64_t kRootDirectoryReference = kRootDirectory | kRootDirectory << 48;
constexpr std::uint64_t kSecureRecord = 9;
constexpr std::uint32_t kData = 0x80;
constexpr std::uint64_t kDataBlockStride = 2 * NTFSSecurityDatabase::kBlockSize;

std::uint64_t nextDataBlock(std::uint64_t offset)
{
    return (offset / kDataBlockStride + 1) * kDataBlockStride;
}

std::vector<std::uint8_t> siiEntry(const NTFSSdsEntryHeader& header)
{
    std::uint8_t data[NTFSSdsEntryHeader::kLength];
    header.store(data);
    std::uint8_t key[4];
    Core::storeLittleEndian32(key, header.securityId);
    std::vector<std::uint8_t> entry(NTFSIndexEntry::entryLengthFor(4, NTFSSdsEntryHeader::kLength));
    NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), key, 4, data, NTFSSdsEntryHeader::kLength);
    return entry;
}

std::vector<std::uint8_t> sdhEntry(const NTFSSdsEntryHeader& header)
{
    std::uint8_t data[NTFSSdsEntryHeader::kLength];
    header.store(data);
    std::vector<std::uint8_t> entry(NTFSIndexEntry::entryLengthFor(8, NTFSSdsEntryHeader::kLength));
    NTFSIndexEntry::makeIndexEntryFromKeyAndData(entry.data(), entry.size(), data, 8, data,
                                                 NTFSSdsEntryHeader::kLength);
    return entry;
}

} // namespace

NTFSSdsEntryHeader NTFSSdsEntryHeader::load(const std::uint8_t* bytes)
{
    NTFSSdsEntryHeader header;
    header.hash = Core::loadLittleEndian32(bytes);
    header.securityId = Core::loadLittleEndian32(bytes + 4);
    header.offset = Core::loadLittleEndian64(bytes + 8);
    header.length = Core::loadLittleEndian32(bytes + 16);
    return header;
}

void NTFSSdsEntryHeader::store(std::uint8_t* bytes) const
{
    Core::storeLittleEndian32(bytes, hash);
    Core::storeLittleEndian32(bytes + 4, securityId);
    Core::storeLittleEndian64(bytes + 8, offset);
    Core::storeLittleEndian32(bytes + 16, length);
}

NTFSSecurityDatabase::NTFSSecurityDatabase(NTFSFilesystem* filesystem) : filesystem_(filesystem)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSSecurityDatabase::~NTFSSecurityDatabase()
{
    Core::TraceScope trace(kClassName, "Destructor");
    sdhCursor_.reset();
    siiCursor_.reset();
    sii_.reset();
    sdh_.reset();
    sds_.reset();
}

NTFSSdsEntryHeader NTFSSecurityDatabase::headerOfIndexEntry(const NTFSIndexEntry& entry)
{
    const std::uint8_t* data = entry.getDataWithin(NTFSSdsEntryHeader::kLength);
    if (!data)
        throwNTFSBadDataError(kSource, __LINE__);
    NTFSSdsEntryHeader header = NTFSSdsEntryHeader::load(data);
    // An entry lies within one data block, header included.
    if (header.length < NTFSSdsEntryHeader::kLength || header.length >= kBlockSize)
        throwNTFSBadDataError(kSource, __LINE__);
    return header;
}

bool NTFSSecurityDatabase::isUsableOffset(std::uint64_t offset, std::uint64_t length)
{
    return offset % kDataBlockStride < kBlockSize && offset % kBlockSize + length < kBlockSize;
}

bool NTFSSecurityDatabase::create()
{
    Core::TraceScope trace(kClassName, "create");
    NTFSIndexServer* server = filesystem_ ? filesystem_->getIndexServer() : nullptr;
    if (!server)
        return false;
    sdh_ = server->createIndexAt(kSecureRecord, u"$SDH", 18, 0, true);
    sii_ = sdh_ ? server->createIndexAt(kSecureRecord, u"$SII", 16, 0, true) : NTFSIndexHandle();
    if (!sdh_ || !sii_)
        return false;
    sds_ = server->getStreamServer()->createNewStreamHandle(kSecureRecord, kData, u"$SDS", kBlockSize, 0, 2);
    if (!sds_.hasAttribute() || !sds_.getAttribute()->setRangeToValue(0, 0, kBlockSize, true))
        return false;
    appendOffset_ = 0;
    // View index, system and hidden.
    return nameNewMetadataFile(filesystem_, kSecureRecord, kRootDirectoryReference, u"$Secure", 0, 0x20000006,
                               0x20000006);
}

bool NTFSSecurityDatabase::detect(const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "detect");
    NTFSIndexServer* server = filesystem_ ? filesystem_->getIndexServer() : nullptr;
    if (!server)
        return false;
    const auto record = lookUpMetadataFile(filesystem_, kRootDirectory, name.empty() ? u"$Secure" : name);
    if (!record)
        return false;
    sdh_ = server->getIndex(*record, u"$SDH");
    sii_ = sdh_ ? server->getIndex(*record, u"$SII") : NTFSIndexHandle();
    if (!sdh_ || !sii_)
        return false;
    sds_ = server->getStreamServer()->getStreamHandle(*record, kData, u"$SDS");
    if (!sds_.hasAttribute())
        return false;
    appendOffset_ = computeAppendOffset();
    return true;
}

NTFSIndexCursorHandle& NTFSSecurityDatabase::siiCursor()
{
    if (!siiCursor_)
        siiCursor_ = sii_->getCursor(sii_);
    return siiCursor_;
}

NTFSIndexCursorHandle& NTFSSecurityDatabase::sdhCursor()
{
    if (!sdhCursor_)
        sdhCursor_ = sdh_->getCursor(sdh_);
    return sdhCursor_;
}

std::uint32_t NTFSSecurityDatabase::calculateHash(const std::uint8_t* bytes, std::uint32_t length)
{
    std::uint32_t hash = 0;
    for (std::uint32_t i = 0; i + 4 <= length; i += 4)
        hash = ((hash << 3) | (hash >> 29)) + Core::loadLittleEndian32(bytes + i);
    return hash;
}

std::uint64_t NTFSSecurityDatabase::readSds(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count)
{
    return sds_.getAttribute()->readAt(offset, buffer, count, true);
}

std::uint64_t NTFSSecurityDatabase::computeAppendOffset()
{
    Core::TraceScope trace(kClassName, "computeAppendOffset");
    std::uint64_t end = 0;
    auto& cursor = sdhCursor();
    for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry()) {
        const NTFSSdsEntryHeader header = headerOfIndexEntry(*entry);
        end = std::max(end, header.offset + header.length);
    }
    return (end + 15) & ~std::uint64_t{15};
}

bool NTFSSecurityDatabase::getSecurityIdForDescriptor(const std::uint8_t* descriptor, std::uint32_t length,
                                                      std::uint32_t& securityId)
{
    Core::TraceScope trace(kClassName, "getSecurityIdForDescriptor");
    if (!sdh_ || !sii_ || length >= kBlockSize - NTFSSdsEntryHeader::kLength)
        return false;
    const std::uint32_t hash = calculateHash(descriptor, length);
    std::uint32_t candidate = kFirstSecurityId;
    std::vector<std::uint8_t> stored;
    auto& cursor = sdhCursor();
    for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry()) {
        const NTFSSdsEntryHeader header = headerOfIndexEntry(*entry);
        if (header.securityId != 0xFFFFFFFF)
            candidate = std::max(candidate, header.securityId + 1);
        if (header.hash != hash)
            continue;
        stored.resize(header.length);
        if (readSds(header.offset, stored.data(), header.length) < header.length)
            return false;
        if (header.length - NTFSSdsEntryHeader::kLength == length &&
            std::memcmp(stored.data() + NTFSSdsEntryHeader::kLength, descriptor, length) == 0) {
            securityId = header.securityId;
            return true;
        }
    }
    if (hasSecurityId(candidate))
        return false;
    std::vector<std::uint8_t> entry(NTFSSdsEntryHeader::kLength + length);
    NTFSSdsEntryHeader header{hash, candidate, 0, static_cast<std::uint32_t>(entry.size())};
    header.store(entry.data());
    std::memcpy(entry.data() + NTFSSdsEntryHeader::kLength, descriptor, length);
    if (!addDescriptor(candidate, entry))
        return false;
    securityId = candidate;
    return true;
}

bool NTFSSecurityDatabase::writeMirrored(std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t count)
{
    NTFSAttribute& sds = *sds_.getAttribute();
    return sds.writeAt(offset, bytes, count, true) == count &&
           sds.writeAt(offset + kBlockSize, bytes, count, true) == count;
}

bool NTFSSecurityDatabase::zeroMirror(std::uint64_t from, std::uint64_t to)
{
    // Only the mirror of a data block's bytes, never the next data block.
    const std::uint64_t blockEnd = from / kDataBlockStride * kDataBlockStride + kBlockSize;
    to = std::min(to, blockEnd);
    if (from >= to)
        return true;
    return sds_.getAttribute()->setRangeToValue(0, from + kBlockSize, to - from, true);
}

bool NTFSSecurityDatabase::addDescriptor(std::uint32_t securityId, std::vector<std::uint8_t>& entry)
{
    Core::TraceScope trace(kClassName, "addDescriptor");
    if (!sds_.hasAttribute() || entry.size() < NTFSSdsEntryHeader::kLength || entry.size() >= kBlockSize)
        return false;
    if (hasSecurityId(securityId))
        return true;
    const auto length = static_cast<std::uint64_t>(entry.size());
    std::uint64_t offset = appendOffset_;
    if (!isUsableOffset(offset, length)) {
        const std::uint64_t next = nextDataBlock(offset);
        if (!zeroMirror(offset, next))
            return false;
        offset = next;
    }
    NTFSSdsEntryHeader header = NTFSSdsEntryHeader::load(entry.data());
    header.securityId = securityId;
    header.offset = offset;
    header.length = static_cast<std::uint32_t>(length);
    header.store(entry.data());
    if (!writeMirrored(offset, entry.data(), length))
        return false;
    if (!insertSiiEntry(header))
        return false;
    // Neither index keeps an id the other does not list.
    try {
        if (!insertSdhEntry(header)) {
            removeSiiEntry(securityId);
            return false;
        }
    } catch (...) {
        removeSiiEntry(securityId);
        throw;
    }
    const std::uint64_t end = offset + length;
    std::uint64_t next = (end + 15) & ~std::uint64_t{15};
    if (!isUsableOffset(next, length))
        next = nextDataBlock(next);
    if (next > end && !zeroMirror(end, next))
        return false;
    appendOffset_ = next;
    return true;
}

bool NTFSSecurityDatabase::insertSiiEntry(const NTFSSdsEntryHeader& header)
{
    const auto entry = siiEntry(header);
    return siiCursor()->createIndexEntry(entry.data()) != nullptr;
}

bool NTFSSecurityDatabase::insertSdhEntry(const NTFSSdsEntryHeader& header)
{
    const auto entry = sdhEntry(header);
    return sdhCursor()->createIndexEntry(entry.data()) != nullptr;
}

bool NTFSSecurityDatabase::removeSiiEntry(std::uint32_t securityId)
{
    NTFSSdsEntryHeader header;
    header.securityId = securityId;
    const auto entry = siiEntry(header);
    auto& cursor = siiCursor();
    return cursor->findEntryEQ(entry.data()) && cursor->deleteCurrentEntry();
}

bool NTFSSecurityDatabase::removeSdhEntry(const NTFSSdsEntryHeader& header)
{
    const auto entry = sdhEntry(header);
    auto& cursor = sdhCursor();
    return cursor->findEntryEQ(entry.data()) && cursor->deleteCurrentEntry();
}

bool NTFSSecurityDatabase::hasSecurityId(std::uint32_t securityId)
{
    if (!sii_)
        return false;
    NTFSSdsEntryHeader header;
    header.securityId = securityId;
    const auto entry = siiEntry(header);
    return siiCursor()->findEntryEQ(entry.data()) != nullptr;
}

bool NTFSSecurityDatabase::getDescriptorById(std::uint32_t securityId, std::vector<std::uint8_t>& entry)
{
    Core::TraceScope trace(kClassName, "getDescriptorById");
    if (!sii_ || !sds_.hasAttribute())
        return false;
    NTFSSdsEntryHeader key;
    key.securityId = securityId;
    const auto search = siiEntry(key);
    const auto found = siiCursor()->findEntryEQ(search.data());
    if (!found || found->getEntryLength() < 40)
        return false;
    const NTFSSdsEntryHeader header = headerOfIndexEntry(*found);
    entry.resize(header.length);
    return readSds(header.offset, entry.data(), header.length) == header.length;
}

bool NTFSSecurityDatabase::buildDefaultDescriptor(std::uint32_t kind, std::vector<std::uint8_t>& descriptor) const
{
    switch (kind) {
    case kSystemFileKind:
        descriptor = getCannedSecurityDescriptor(NTFSCannedDescriptor::readOnlySystemFile);
        return true;
    case kReadWriteSystemFileKind:
        descriptor = getCannedSecurityDescriptor(NTFSCannedDescriptor::readWriteSystemFile);
        return true;
    case kRootDirectoryKind:
        switch (filesystem_ ? filesystem_->getFilesystemFormat() : fsfUnknown) {
        case fsfNtfsWindowsVista:
            descriptor = getCannedSecurityDescriptor(NTFSCannedDescriptor::rootDirectoryWindowsVista);
            break;
        case fsfNtfsWindowsXP:
            descriptor = getCannedSecurityDescriptor(NTFSCannedDescriptor::rootDirectoryWindowsXP);
            break;
        default:
            descriptor = getCannedSecurityDescriptor(NTFSCannedDescriptor::rootDirectoryWindows2000);
            break;
        }
        return true;
    default:
        return false;
    }
}

std::uint32_t NTFSSecurityDatabase::replaceSid(const NTFSSid& oldSid, const NTFSSid& newSid)
{
    Core::TraceScope trace(kClassName, "replaceSid");
    if (!sii_ || !sdh_ || !sds_.hasAttribute())
        return 0;
    std::uint32_t changed = 0;
    std::vector<std::uint8_t> buffer(2000);
    auto& cursor = siiCursor();
    for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry()) {
        NTFSSdsEntryHeader header = headerOfIndexEntry(*entry);
        if (buffer.size() < header.length)
            buffer.resize(header.length);
        if (readSds(header.offset, buffer.data(), header.length) != header.length)
            continue;
        std::uint8_t* stored = buffer.data() + NTFSSdsEntryHeader::kLength;
        const std::uint32_t storedLength = header.length - NTFSSdsEntryHeader::kLength;
        NTFSSecurityDescriptor descriptor(stored, storedLength);
        if (!descriptor.parse() || !descriptor.replaceSid(oldSid, newSid) || !descriptor.write(stored, storedLength))
            continue;
        removeSdhEntry(header);
        header.hash = calculateHash(stored, storedLength);
        header.store(buffer.data());
        header.store(entry->getDataWithin(NTFSSdsEntryHeader::kLength));
        entry->markParentBlockDirty();
        writeMirrored(header.offset, buffer.data(), header.length);
        insertSdhEntry(header);
        ++changed;
    }
    return changed;
}

std::pair<std::uint32_t, std::uint32_t> NTFSSecurityDatabase::getSecurityIdRange()
{
    std::uint32_t lowest = 0xFFFFFFFF;
    std::uint32_t highest = 0;
    if (!sdh_)
        return {lowest, highest};
    auto& cursor = sdhCursor();
    for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry()) {
        const NTFSSdsEntryHeader header = headerOfIndexEntry(*entry);
        lowest = std::min(lowest, header.securityId);
        highest = std::max(highest, header.securityId);
    }
    return {lowest, highest};
}

bool NTFSSecurityDatabase::removeFromRootDirectory(const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "removeFromRootDirectory");
    siiCursor_.reset();
    sdhCursor_.reset();
    NTFSIndexServer* server = filesystem_ ? filesystem_->getIndexServer() : nullptr;
    NTFSIndexHandle root = server ? server->getIndex(kRootDirectory, u"$I30") : NTFSIndexHandle();
    if (!root)
        return false;
    NTFSDirectoryEntry key(name);
    NTFSIndexCursorHandle cursor = root->getCursor(root);
    return cursor->findEntryEQ(key.getIndexEntry()) && cursor->deleteCurrentEntry();
}

} // namespace Tovra::Filesystem
