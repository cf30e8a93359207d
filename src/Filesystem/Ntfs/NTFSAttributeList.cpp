#include "Filesystem/Ntfs/NTFSAttributeList.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"

namespace Tovra::Filesystem {

using Core::loadLittleEndian16;
using Core::loadLittleEndian32;
using Core::loadLittleEndian64;
using Core::storeLittleEndian16;
using Core::storeLittleEndian32;
using Core::storeLittleEndian64;

namespace {

constexpr const char* kSource = "src/Filesystem/NTFSAttributeList";
constexpr std::size_t kEntryHeader = 26;
constexpr std::uint32_t kAttributeList = 0x20;
// A list value is at most the largest attribute a file may carry.
constexpr std::uint64_t kMaximumListLength = 0x40000;

} // namespace

NTFSAttributeList::NTFSAttributeList(NTFSAttributeRangeCollection* file) : file_(file) {}

NTFSAttributeList::~NTFSAttributeList()
{
    Core::TraceScope trace("NTFSAttributeList", "Desstructor");
}

std::vector<NTFSAttributeList::Entry> NTFSAttributeList::parse(const std::uint8_t* bytes, std::size_t length)
{
    std::vector<Entry> entries;
    for (std::size_t at = 0; at < length;) {
        if (length - at < kEntryHeader)
            throwNTFSBadDataError(kSource, __LINE__);
        const std::uint8_t* e = bytes + at;
        Entry entry;
        entry.type = loadLittleEndian32(e);
        entry.length = loadLittleEndian16(e + 4);
        const std::uint8_t nameLength = e[6];
        const std::uint8_t nameOffset = e[7];
        if (entry.length < kEntryHeader || entry.length > length - at || entry.type == 0 || entry.type % 16 != 0)
            throwNTFSBadDataError(kSource, __LINE__);
        if (nameLength != 0 && (nameOffset < kEntryHeader || nameOffset + 2u * nameLength > entry.length))
            throwNTFSBadDataError(kSource, __LINE__);
        for (std::size_t i = 0; i < nameLength; ++i)
            entry.name.push_back(static_cast<char16_t>(loadLittleEndian16(e + nameOffset + 2 * i)));
        entry.lowestVcn = static_cast<std::int64_t>(loadLittleEndian64(e + 8));
        entry.fileReference = loadLittleEndian64(e + 16);
        entry.instance = loadLittleEndian16(e + 24);
        if (entry.lowestVcn < 0)
            throwNTFSBadDataError(kSource, __LINE__);
        entries.push_back(std::move(entry));
        at += entries.back().length;
    }
    return entries;
}

bool NTFSAttributeList::detect()
{
    Core::TraceScope trace("NTFSAttributeList", "detect");
    auto attribute = file_->getAttributeListAttribute();
    if (!attribute)
        return false;
    const std::uint64_t length = attribute->getLength();
    if (length > kMaximumListLength)
        throwNTFSBadDataError(kSource, __LINE__);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (attribute->readAt(0, bytes.data(), length, true) != length)
        return false;
    entries_ = parse(bytes.data(), bytes.size());
    return !entries_.empty();
}

void NTFSAttributeList::loadAttributeRegistry(std::vector<std::shared_ptr<NTFSAttribute>>& registry)
{
    Core::TraceScope trace("NTFSAttributeList", "loadAttributeRegistry");
    const auto definitions = file_->getFilesystem()->getAttributeDefinitions();
    for (const Entry& entry : entries_) {
        if (entry.type == kAttributeList)
            continue;
        const bool repeatable =
            entry.type == 0x30 || (definitions && definitions->areAttributeDuplicatesAllowed(entry.type));
        std::shared_ptr<NTFSAttribute> last = registry.empty() ? nullptr : registry.back();
        if (last && entry.lowestVcn != 0 && !repeatable && last->getType() == entry.type &&
            last->getName() == entry.name) {
            last->appendRange(entry.fileReference, entry.instance, entry.lowestVcn);
            continue;
        }
        // A new attribute starts at VCN 0, in a record the list names.
        auto range = file_->getRangeByRecordAndInstance(entry.fileReference & 0xFFFFFFFFFFFFull, entry.instance);
        if (!range || range->getType() != entry.type || range->getName() != entry.name || entry.lowestVcn != 0)
            throwNTFSBadDataError(kSource, __LINE__);
        auto attribute = file_->makeAttribute(*range);
        attribute->appendRange(entry.fileReference, entry.instance, entry.lowestVcn);
        registry.push_back(attribute);
    }
}

std::uint32_t NTFSAttributeList::getEntrySpaceForNewAttribute(const std::u16string& name) const
{
    const auto attribute = file_->getAttributeListAttribute();
    if (attribute && !attribute->isResident())
        return 16;
    return static_cast<std::uint32_t>((kEntryHeader + 2 * name.size() + 7) & ~std::size_t{7});
}

std::vector<std::uint8_t> NTFSAttributeList::encode(const std::vector<std::shared_ptr<NTFSAttribute>>& registry)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& attribute : registry) {
        const std::u16string& name = attribute->getName();
        const auto length = static_cast<std::uint16_t>((kEntryHeader + 2 * name.size() + 7) & ~std::size_t{7});
        for (std::uint32_t i = 0; i < attribute->getRangeCount(); ++i) {
            const auto node = attribute->getRange(i);
            const std::size_t at = bytes.size();
            bytes.resize(at + length, 0);
            std::uint8_t* e = bytes.data() + at;
            storeLittleEndian32(e, attribute->getType());
            storeLittleEndian16(e + 4, length);
            e[6] = static_cast<std::uint8_t>(name.size());
            e[7] = static_cast<std::uint8_t>(kEntryHeader);
            storeLittleEndian64(e + 8, static_cast<std::uint64_t>(node->startVcn));
            storeLittleEndian64(e + 16, node->fileReference);
            storeLittleEndian16(e + 24, node->instance);
            for (std::size_t c = 0; c < name.size(); ++c)
                storeLittleEndian16(e + kEntryHeader + 2 * c, name[c]);
        }
    }
    return bytes;
}

void NTFSAttributeList::saveFromRegistry(const std::vector<std::shared_ptr<NTFSAttribute>>& registry)
{
    Core::TraceScope trace("NTFSAttributeList", "saveFromRegistry");
    auto attribute = file_->getAttributeListAttribute();
    if (!attribute)
        throwNTFSUnexpectedError(kSource, __LINE__);
    std::vector<std::uint8_t> bytes = encode(registry);
    if (!attribute->setLength(bytes.size()) || attribute->getLength() != bytes.size())
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (!bytes.empty() && attribute->writeAt(0, bytes.data(), bytes.size(), true) != bytes.size())
        throwNTFSUnexpectedError(kSource, __LINE__);
    entries_ = parse(bytes.data(), bytes.size());
}

} // namespace Tovra::Filesystem
