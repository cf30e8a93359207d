// FILE records held in memory: their fixups, their base reference, and the
// walks over the attributes in them.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

using RecordBuffer = std::unique_ptr<std::uint8_t[]>;

bool MFTFixup(const NtfsVolumeInfo* vol, std::uint8_t* record);
bool MFTUnfixup(const NtfsVolumeInfo* vol, std::uint8_t* record);
bool IndexRecordFixup(const NtfsVolumeInfo* vol, std::uint8_t* record, std::uint32_t recordSize);

// The attribute walks of a record of recordSize bytes end at the end marker
// or the bytes in use; an attribute of length 0, one that runs past them or
// one whose name or resident value or mapping pairs run past the attribute
// is a damaged volume (a system error naming the record).
std::uint8_t* findAttribute(std::uint8_t* record, std::uint32_t recordSize, std::uint32_t type, bool nonResident);
// A file's $DATA: a non-resident one first, else a resident one; null for none.
std::uint8_t* findDataAttribute(std::uint8_t* record, std::uint32_t recordSize);
std::uint8_t* ReadAttributeFromCurMFT(std::uint8_t* record, std::uint32_t recordSize, std::uint32_t type,
                                      const char* name);

// The next attribute of a walk, or null at its end; raises for a damaged one.
std::uint8_t* nextAttribute(std::uint8_t* record, std::uint32_t recordSize, std::uint8_t* attribute);
std::uint8_t* firstAttribute(std::uint8_t* record, std::uint32_t recordSize);
// Every attribute of the walk, with its name, resident value or mapping
// pairs, lies inside the record: the walks will not raise.
bool attributesFit(const std::uint8_t* record, std::uint32_t recordSize);
// The attribute's name (UCS-2 inside the attribute) matches the ASCII name;
// no name asks for an unnamed attribute.
bool attributeNameMatches(const std::uint8_t* attribute, const char* name);

// A FILE record whose base reference has a sequence number.
bool isExtensionRecord(const std::uint8_t* record);
std::int64_t baseRecordNumber(const std::uint8_t* record);

} // namespace Tovra::Ntfs
