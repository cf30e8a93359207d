// FILE records by number, their fixups, and the attributes in them, also
// when a file's attributes are spread over extension records.
#pragma once

#include "Disk/Cache/StandardCache.h"

#include <cstdint>
#include <memory>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

using RecordBuffer = std::unique_ptr<std::uint8_t[]>;

bool MFTFixup(const NtfsVolumeInfo* vol, std::uint8_t* record);
bool MFTUnfixup(const NtfsVolumeInfo* vol, std::uint8_t* record);
bool IndexRecordFixup(const NtfsVolumeInfo* vol, std::uint8_t* record, std::uint32_t recordSize);

// Reads record n with its update sequence undone.
bool NTFSReadMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* buffer);
bool NTFSRewriteMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* record,
                    bool applyFixups);
// Records first on of a volume on its drive, up to records of them, read
// together past the disk cache into bytes as on the volume (update
// sequences not undone); how many were read, 0 when none could be.
std::int64_t readMftRecords(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t records,
                            Disk::PageAlignedBytes& bytes);
// Those records, first on, made the volume's window of FILE records; bytes
// takes the window's buffer.
void takeMftWindow(NtfsVolumeInfo* vol, std::int64_t first, std::int64_t records, Disk::PageAlignedBytes& bytes);

// The attribute walks of a record of recordSize bytes end at the end marker
// or the bytes in use; an attribute of length 0, one that runs past them or
// one whose name or resident value or mapping pairs run past the attribute
// is a damaged volume (a system error naming the record).
std::uint8_t* findAttribute(std::uint8_t* record, std::uint32_t recordSize, std::uint32_t type, bool nonResident);
// A file's $DATA: a non-resident one first, else a resident one; null for none.
std::uint8_t* findDataAttribute(std::uint8_t* record, std::uint32_t recordSize);
std::uint8_t* ReadAttributeFromCurMFT(std::uint8_t* record, std::uint32_t recordSize, std::uint32_t type,
                                      const char* name);
std::uint8_t* ReadAttributeFromExtentMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                         std::uint32_t type, const char* name, std::int64_t vcn,
                                         RecordBuffer& extension);
std::uint8_t* ReadAttributeFromBaseMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                       std::uint32_t type, const char* name, std::int64_t vcn,
                                       RecordBuffer& extension);
// The entry lives in a window shared by every call; copy what is needed.
const std::uint8_t* getAttributeListEntry(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                          std::uint32_t type, const char* name, std::int64_t vcn);

// The next attribute of a walk, or null at its end; raises for a damaged one.
std::uint8_t* nextAttribute(std::uint8_t* record, std::uint32_t recordSize, std::uint8_t* attribute);
std::uint8_t* firstAttribute(std::uint8_t* record, std::uint32_t recordSize);
// Every attribute of the walk, with its name, resident value or mapping
// pairs, lies inside the record: the walks will not raise.
bool attributesFit(const std::uint8_t* record, std::uint32_t recordSize);
// The attribute's name (UCS-2 inside the attribute) matches the ASCII name;
// no name asks for an unnamed attribute.
bool attributeNameMatches(const std::uint8_t* attribute, const char* name);

} // namespace Tovra::Ntfs
