#include "tovra/src/core/drivers/Ntfs/Layout/FileRecords.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsNames.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NTUpdateSequenceArray.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <string>

namespace Tovra::Ntfs {

namespace {

std::uint32_t bytesInUse(const std::uint8_t* record, std::uint32_t recordSize)
{
    return std::min(Core::loadLittleEndian32(record + FileRecord::bytesInUse), recordSize);
}

[[noreturn]] void damagedAttribute(const std::uint8_t* record)
{
    raiseSystemError(static_cast<int>(ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED),
                     std::to_string(Core::loadLittleEndian32(record + FileRecord::recordNumber)).c_str());
}

// The name, the resident value and the mapping pairs lie inside the
// attribute, whose header is whole.
bool partsFit(const std::uint8_t* attr, std::uint32_t length)
{
    const std::uint64_t nameLength = attr[Attr::nameLength];
    if (nameLength != 0 && Core::loadLittleEndian16(attr + Attr::nameOffset) + 2 * nameLength > length)
        return false;
    if (isAttrNonResident(attr))
        return Core::loadLittleEndian16(attr + Attr::mappingPairsOffset) <= length;
    return std::uint64_t(Core::loadLittleEndian16(attr + Attr::valueOffset)) +
               Core::loadLittleEndian32(attr + Attr::valueLength) <=
           length;
}

enum class Walk { End, Sound, Damaged };

// What lies at offset: the end of the walk, a sound attribute or a damaged one.
Walk attributeAt(const std::uint8_t* record, std::uint32_t recordSize, std::uint64_t offset)
{
    const std::uint32_t end = bytesInUse(record, recordSize);
    if (offset + 4 > end)
        return Walk::End;
    const std::uint8_t* attr = record + offset;
    if ((Core::loadLittleEndian32(attr + Attr::type) & 0xFF) == 0xFF)
        return Walk::End;
    if (offset + 8 > end)
        return Walk::End;
    const std::uint32_t length = attrLength(attr);
    const std::uint32_t header = offset + 9 <= end && isAttrNonResident(attr) ? Attr::nonResidentHeader
                                                                              : Attr::residentHeader;
    if (length == 0 || length < header || length > end - offset || !partsFit(attr, length))
        return Walk::Damaged;
    return Walk::Sound;
}

// The attribute at offset, or null at the end of the walk.
std::uint8_t* walkTo(std::uint8_t* record, std::uint32_t recordSize, std::uint64_t offset)
{
    const Walk at = attributeAt(record, recordSize, offset);
    if (at == Walk::Damaged)
        damagedAttribute(record);
    return at == Walk::End ? nullptr : record + offset;
}

} // namespace

bool MFTFixup(const NtfsVolumeInfo* vol, std::uint8_t* record)
{
    if (!hasSignature(record, "FILE"))
        return false;
    return NTUpdateSequenceArray(record, vol->mftrecordsize).unpack();
}

bool MFTUnfixup(const NtfsVolumeInfo* vol, std::uint8_t* record)
{
    NTUpdateSequenceArray(record, vol->mftrecordsize).pack();
    return true;
}

bool IndexRecordFixup(const NtfsVolumeInfo*, std::uint8_t* record, std::uint32_t recordSize)
{
    if (!hasSignature(record, "INDX"))
        return false;
    return NTUpdateSequenceArray(record, recordSize).unpack();
}

std::uint8_t* firstAttribute(std::uint8_t* record, std::uint32_t recordSize)
{
    if (recordSize < 0x30)
        return nullptr;
    return walkTo(record, recordSize, Core::loadLittleEndian16(record + FileRecord::firstAttribute));
}

std::uint8_t* nextAttribute(std::uint8_t* record, std::uint32_t recordSize, std::uint8_t* attribute)
{
    const auto offset = static_cast<std::uint64_t>(attribute - record) + attrLength(attribute);
    return walkTo(record, recordSize, offset);
}

bool attributesFit(const std::uint8_t* record, std::uint32_t recordSize)
{
    if (recordSize < 0x30)
        return true;
    std::uint64_t offset = Core::loadLittleEndian16(record + FileRecord::firstAttribute);
    for (;;) {
        const Walk at = attributeAt(record, recordSize, offset);
        if (at != Walk::Sound)
            return at == Walk::End;
        offset += attrLength(record + offset);
    }
}

bool attributeNameMatches(const std::uint8_t* attribute, const char* name)
{
    const std::uint32_t length = attribute[Attr::nameLength];
    if (name == nullptr)
        return length == 0;
    if (length == 0)
        return name[0] == '\0';
    const std::uint32_t offset = Core::loadLittleEndian16(attribute + Attr::nameOffset);
    if (offset + 2 * length > attrLength(attribute))
        return false;
    return StrcmpAscUni(name, attribute + offset, length) == 0;
}

std::uint8_t* findAttribute(std::uint8_t* record, std::uint32_t recordSize, std::uint32_t type, bool nonResident)
{
    for (std::uint8_t* attr = firstAttribute(record, recordSize); attr != nullptr;
         attr = nextAttribute(record, recordSize, attr)) {
        if (Core::loadLittleEndian32(attr + Attr::type) == type && isAttrNonResident(attr) == nonResident)
            return attr;
    }
    return nullptr;
}

std::uint8_t* findDataAttribute(std::uint8_t* record, std::uint32_t recordSize)
{
    if (std::uint8_t* data = findAttribute(record, recordSize, AT_DATA, true))
        return data;
    return findAttribute(record, recordSize, AT_DATA, false);
}

std::uint8_t* ReadAttributeFromCurMFT(std::uint8_t* record, std::uint32_t recordSize, std::uint32_t type,
                                      const char* name)
{
    if (!hasSignature(record, "FILE"))
        return nullptr;
    for (std::uint8_t* attr = firstAttribute(record, recordSize); attr != nullptr;
         attr = nextAttribute(record, recordSize, attr)) {
        if (Core::loadLittleEndian32(attr + Attr::type) == type && attributeNameMatches(attr, name))
            return attr;
    }
    return nullptr;
}

bool isExtensionRecord(const std::uint8_t* record)
{
    return Core::loadLittleEndian16(record + FileRecord::baseSequence) != 0;
}

std::int64_t baseRecordNumber(const std::uint8_t* record)
{
    return le48(record + FileRecord::baseReference);
}

} // namespace Tovra::Ntfs
