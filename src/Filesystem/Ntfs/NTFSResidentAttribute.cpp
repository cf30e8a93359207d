#include "Filesystem/Ntfs/NTFSResidentAttribute.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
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
constexpr const char* kSource = "src/Filesystem/NTFSResidentAttribute";
constexpr const char* kClassName = "NTFSResidentAttribute";
} // namespace

std::uint32_t residentAttributeSize(std::size_t nameLength, std::uint32_t valueLength)
{
    return ((valueLength + 7) & ~7u) + ((2 * static_cast<std::uint32_t>(nameLength) + 7) & ~7u) + 24;
}

NTFSResidentAttribute::NTFSResidentAttribute(NTFSMFTRecord* record, std::uint8_t* header)
    : NTFSAttributeRange(record, header)
{
    Core::TraceScope trace(kClassName, "Constructor from persistence");
}

NTFSResidentAttribute::NTFSResidentAttribute(NTFSMFTRecord* record, std::uint8_t* header, std::uint32_t type,
                                             const std::u16string& name, std::uint16_t flags,
                                             std::uint16_t instance, const std::uint8_t* value,
                                             std::uint32_t valueLength, bool indexed)
    : NTFSAttributeRange(record, header, type, name, false, flags, instance,
                         residentAttributeSize(name.size(), value ? valueLength : 0))
{
    Core::TraceScope trace(kClassName, "Constructor create");
    header[kIndexed] = indexed ? 1 : 0;
    storeLittleEndian16(header + kValueOffset,
                        static_cast<std::uint16_t>(24 + ((2 * (name.size() & 0xFF) + 7) & ~std::size_t{7})));
    setLengthInBytes(valueLength);
    if (value && valueLength != 0)
        writeValue(value, 0, valueLength, true);
    markDirty();
}

NTFSResidentAttribute::~NTFSResidentAttribute()
{
    Core::TraceScope trace(kClassName, "Destructor");
}

bool NTFSResidentAttribute::detect()
{
    if (getRecordLength() < kResidentSize)
        throwNTFSBadDataError(kSource, __LINE__);
    if (std::uint64_t{getValueOffset()} + getValueLength() > getRecordLength())
        throwNTFSBadDataError(kSource, __LINE__);
    return NTFSAttributeRange::detect();
}

std::int64_t NTFSResidentAttribute::getLastVcn() const
{
    const NTFSFilesystem* volume = getFilesystem();
    return static_cast<std::uint32_t>(getValueLength() - 1) >> (volume ? volume->getClusterShift() : 0);
}

std::uint8_t* NTFSResidentAttribute::getValue() const
{
    return getHeader() + getValueOffset();
}

std::uint32_t NTFSResidentAttribute::getValueLength() const
{
    return loadLittleEndian32(getHeader() + kValueLength);
}

std::uint16_t NTFSResidentAttribute::getValueOffset() const
{
    return loadLittleEndian16(getHeader() + kValueOffset);
}

bool NTFSResidentAttribute::setLengthInBytes(std::uint64_t length)
{
    Core::TraceScope trace(kClassName, "setLengthInBytes");
    if (length > 0xFFFFFFFFu || !resizeRecord(residentAttributeSize(getNameLength(), static_cast<std::uint32_t>(length))))
        throwNTFSUnexpectedError(kSource, __LINE__);
    storeLittleEndian32(getHeader() + kValueLength, static_cast<std::uint32_t>(length));
    markDirty();
    return true;
}

std::uint32_t NTFSResidentAttribute::readValue(std::uint8_t* buffer, std::uint32_t offset, std::uint32_t count) const
{
    const std::uint32_t length = getValueLength();
    if (offset > length)
        return 0;
    count = std::min(count, length - offset);
    if (count != 0)
        std::memcpy(buffer, getValue() + offset, count);
    return count;
}

std::uint32_t NTFSResidentAttribute::writeValue(const std::uint8_t* buffer, std::uint32_t offset, std::uint32_t count,
                                                bool cached)
{
    const std::uint32_t length = getValueLength();
    if (offset > length)
        return 0;
    count = std::min(count, length - offset);
    if (count != 0)
        std::memcpy(getValue() + offset, buffer, count);
    markDirty();
    if (!cached && !getMFTRecord()->writeToDisk(false))
        return 0;
    return count;
}

std::uint32_t NTFSResidentAttribute::getRequiredRecordLength() const
{
    return residentAttributeSize(getNameLength(), getValueLength());
}

std::ostream& NTFSResidentAttribute::diagnosticDisplay(std::ostream& out)
{
    writeRangeLine(out);
    out << " Res" << " (Bytes " << std::setw(8) << getValueLength() << ")" << '\n';
    return out;
}

} // namespace Tovra::Filesystem
