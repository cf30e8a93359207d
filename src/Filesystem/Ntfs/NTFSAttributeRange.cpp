/*
 * Reads and edits the common header of one NTFS attribute record directly in the buffer of its
 * FILE record. Values are loaded from header_ on demand, so what a getter returns follows the
 * buffer, and each setter stores little-endian bytes and then marks the owning record dirty.
 * Resizing and removal ask the owning record first, since other attributes share the same buffer.
 * compare() gives ranges their order and leans on the value and VCN getters that derived classes
 * supply.
 */
#include "Filesystem/Ntfs/NTFSAttributeRange.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSCollationRule.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"

#include <cstring>
#include <iomanip>
#include <ostream>

namespace Tovra::Filesystem {

using namespace NTFSAttributeHeader;
using Core::loadLittleEndian16;
using Core::loadLittleEndian32;
using Core::storeLittleEndian16;
using Core::storeLittleEndian32;

namespace {

constexpr const char* kSource = "src/Filesystem/NTFSAttributeRange";

// Attribute record lengths are kept to multiples of 8: 0x49 becomes 0x50, and 0x50 stays 0x50.
std::uint32_t roundUp8(std::uint32_t value)
{
    return (value + 7) & ~7u;
}

} // namespace

NTFSAttributeRange::NTFSAttributeRange(NTFSMFTRecord* record, std::uint8_t* header) : record_(record), header_(header)
{
}

// The bytes are cleared first, so fields not set here, such as the value length or the VCNs, start
// as zero. The non-resident byte and the flags have to be stored before setName(), which reads
// both to decide where the name begins. recordLength must cover the header and the name.
NTFSAttributeRange::NTFSAttributeRange(NTFSMFTRecord* record, std::uint8_t* header, std::uint32_t type,
                                       const std::u16string& name, bool nonResident, std::uint16_t flags,
                                       std::uint16_t instance, std::uint32_t recordLength, std::int64_t startVcn)
    : record_(record), header_(header), type_(type)
{
    std::memset(header_, 0, recordLength);
    storeLittleEndian32(header_ + kType, type);
    storeLittleEndian32(header_ + kRecordLength, recordLength);
    header_[kNonResident] = nonResident ? 1 : 0;
    storeLittleEndian16(header_ + kFlags, flags);
    storeLittleEndian16(header_ + kInstance, instance);
    setName(name, startVcn);
    markDirty();
}

NTFSAttributeRange::~NTFSAttributeRange() = default;

// A null record_ is accepted here, so header edits work without an owner; resizeRecord() and
// removeFromRecord() do need one.
void NTFSAttributeRange::markDirty() const
{
    if (record_)
        record_->setDirty();
}

bool NTFSAttributeRange::detect()
{
    const std::uint32_t type = getType();
    if (type == 0 || type % 16 != 0)
        return false;
    // The name is measured in bytes, two per character: offset 0x18 with 4 characters ends at
    // 0x20, which must not pass the record length. The sum is done in 32 bits, so it cannot wrap.
    if (getNameLength() != 0 && std::uint32_t{getNameOffset()} + 2u * getNameLength() > getRecordLength())
        throwNTFSBadDataError(kSource, __LINE__);
    type_ = type;
    return true;
}

std::uint32_t NTFSAttributeRange::getType() const
{
    return loadLittleEndian32(header_ + kType);
}

void NTFSAttributeRange::setType(std::uint32_t type)
{
    storeLittleEndian32(header_ + kType, type);
    type_ = type;
    markDirty();
}

std::uint32_t NTFSAttributeRange::getRecordLength() const
{
    return loadLittleEndian32(header_ + kRecordLength);
}

void NTFSAttributeRange::setRecordLength(std::uint32_t length)
{
    storeLittleEndian32(header_ + kRecordLength, length);
    markDirty();
}

bool NTFSAttributeRange::isResident() const
{
    return (header_[kNonResident] & 1) == 0;
}

void NTFSAttributeRange::setNonResident(bool nonResident)
{
    header_[kNonResident] = nonResident ? 1 : 0;
    markDirty();
}

std::uint8_t NTFSAttributeRange::getNameLength() const
{
    return header_[kNameLength];
}

std::uint16_t NTFSAttributeRange::getNameOffset() const
{
    return loadLittleEndian16(header_ + kNameOffset);
}

std::u16string NTFSAttributeRange::getName() const
{
    std::u16string name(getNameLength(), u'\0');
    const std::uint8_t* at = header_ + getNameOffset();
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char16_t>(loadLittleEndian16(at + 2 * i));
    return name;
}

void NTFSAttributeRange::setName(const std::u16string& name, std::int64_t startVcn)
{
    // The name follows the fixed header: at 0x18 when resident, at 0x40 when non-resident, and at
    // 0x48 for a compressed or sparse range that starts at VCN 0, whose header also has the
    // compressed size field. Later ranges of such an attribute use the shorter header.
    std::uint16_t offset = static_cast<std::uint16_t>(kResidentSize);
    if (!isResident())
        offset = static_cast<std::uint16_t>(isCompressedOrSparse() && startVcn == 0 ? kCompressedNonResidentSize
                                                                                    : kNonResidentSize);
    const auto length = static_cast<std::uint8_t>(name.size());
    for (std::size_t i = 0; i < length; ++i)
        storeLittleEndian16(header_ + offset + 2 * i, static_cast<std::uint16_t>(name[i]));
    storeLittleEndian16(header_ + kNameOffset, offset);
    header_[kNameLength] = length;
    markDirty();
}

std::uint16_t NTFSAttributeRange::getFlags() const
{
    return loadLittleEndian16(header_ + kFlags);
}

void NTFSAttributeRange::setFlags(std::uint16_t flags)
{
    storeLittleEndian16(header_ + kFlags, flags);
    markDirty();
}

std::uint16_t NTFSAttributeRange::getInstance() const
{
    return loadLittleEndian16(header_ + kInstance);
}

void NTFSAttributeRange::setInstance(std::uint16_t instance)
{
    storeLittleEndian16(header_ + kInstance, instance);
    markDirty();
}

std::uint8_t NTFSAttributeRange::getCompressionUnit() const
{
    // Offset 0x22 has this meaning only in the non-resident header. In a resident range the byte
    // can belong to the name or the value, so 0 is returned instead.
    return isResident() ? 0 : header_[kCompressionUnit];
}

std::uint64_t NTFSAttributeRange::getCompressionUnitSize() const
{
    // The stored byte is a power of two in clusters: 4096-byte clusters and a stored 4 give 4096
    // << 4 = 65536. The mask keeps the shift below 32 whatever the byte holds, and without a
    // volume the size is 0.
    const NTFSFilesystem* volume = getFilesystem();
    return volume ? std::uint64_t{volume->getBytesPerCluster()} << (getCompressionUnit() & 0x1F) : 0;
}

NTFSFilesystem* NTFSAttributeRange::getFilesystem() const
{
    return record_ ? record_->getFilesystem() : nullptr;
}

std::uint32_t NTFSAttributeRange::getOffsetInRecord() const
{
    return static_cast<std::uint32_t>(header_ - record_->getBuffer());
}

// Points the range at another place without writing anything. The length returned is read from the
// new header, so that header must already be filled in.
std::uint32_t NTFSAttributeRange::attach(NTFSMFTRecord* record, std::uint8_t* header)
{
    record_ = record;
    header_ = header;
    return getRecordLength();
}

int NTFSAttributeRange::compare(const NTFSAttributeRange& other) const
{
    const std::uint32_t type = getType();
    const std::uint32_t otherType = other.getType();
    if (type != otherType)
        return type < otherType ? -1 : 1;
    NTFSFilesystem* volume = getFilesystem();
    const std::u16string name = getName();
    const std::u16string otherName = other.getName();
    int result = NTFSCollationRuleWString(volume, 2).compareStrings(name.data(), name.size(), otherName.data(),
                                                                    otherName.size());
    if (result != 0)
        return result;
    const auto definitions = volume ? volume->getAttributeDefinitions() : nullptr;
    // Types that can occur several times under one name, such as 0x30, need the value to tell them
    // apart. Without a volume or a rule this step is left out and the VCN decides.
    if (type == 0x30 || (definitions && definitions->areAttributeDuplicatesAllowed(type))) {
        std::shared_ptr<NTFSCollationRule> rule =
            volume ? volume->getCollationRule(definitions ? definitions->getCollationRule(type) : 0) : nullptr;
        if (rule) {
            const NTFSCollationKey a{getValue(), static_cast<std::uint16_t>(getValueLength())};
            const NTFSCollationKey b{other.getValue(), static_cast<std::uint16_t>(other.getValueLength())};
            result = rule->collationFunction(a, b);
            if (result != 0)
                return result;
        }
    }
    // Ranges of one split attribute are equal up to here, so the starting VCN puts them in file
    // order.
    const std::int64_t vcn = getStartVcn();
    const std::int64_t otherVcn = other.getStartVcn();
    return vcn < otherVcn ? -1 : (vcn > otherVcn ? 1 : 0);
}

// Rounding comes first, so asking for 0x49 on a record of 0x50 succeeds without a change. When the
// record refuses the new size, the header keeps its old length.
bool NTFSAttributeRange::resizeRecord(std::uint32_t length)
{
    length = roundUp8(length);
    const std::uint32_t current = getRecordLength();
    if (length == current)
        return true;
    // The unsigned difference wraps and the cast turns it into a signed change: 0x48 minus 0x60 is
    // 0xFFFFFFE8, which is -24.
    if (!record_->requestAndAlterAttributeStorageSize(*this, static_cast<std::int32_t>(length - current)))
        return false;
    // The bytes gained may hold remains of what lay there before, so they are cleared before the
    // new length takes them in.
    if (length > current)
        std::memset(header_ + current, 0, length - current);
    storeLittleEndian32(header_ + kRecordLength, length);
    markDirty();
    return true;
}

// Gives back the whole length as a negative change. This frees the bytes only; the callers in the
// collection follow it with removeAttributeRange() on the record to drop the range object.
bool NTFSAttributeRange::removeFromRecord()
{
    if (!record_->requestAndAlterAttributeStorageSize(*this, -static_cast<std::int32_t>(getRecordLength())))
        return false;
    return true;
}

std::u16string NTFSAttributeRange::getTypeName() const
{
    const NTFSFilesystem* volume = getFilesystem();
    const auto definitions = volume ? volume->getAttributeDefinitions() : nullptr;
    if (!definitions)
        return u"Attribute typenames not loaded";
    const auto definition = definitions->findByType(getType());
    return definition ? definition->getName() : u"Unknown";
}

void NTFSAttributeRange::writeRangeLine(std::ostream& out)
{
    std::string typeName;
    for (char16_t c : getTypeName())
        typeName += c < 0x80 ? static_cast<char>(c) : '?';
    std::string name;
    for (char16_t c : getName())
        name += c < 0x80 ? static_cast<char>(c) : '\0';
    out << std::setw(21) << typeName << "/" << std::setw(5) << name << " Inst " << std::setw(8) << getInstance()
        << " VCN " << std::setw(8) << static_cast<std::uint32_t>(getStartVcn()) << "->" << std::setw(8)
        << static_cast<std::uint32_t>(getLastVcn()) << std::dec;
}

std::ostream& NTFSAttributeRange::diagnosticDisplay(std::ostream& out)
{
    writeRangeLine(out);
    return out;
}

} // namespace Tovra::Filesystem
