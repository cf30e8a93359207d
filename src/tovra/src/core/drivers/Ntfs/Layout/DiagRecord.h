// The record or attribute that the abort report prints, kept in the driver's
// working block, and whether run translations are checked.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

void recordDiagAttribute(NtfsDriverContext& driver, const std::uint8_t* attribute);
void recordDiagRecord(NtfsDriverContext& driver, const NtfsVolumeInfo* vol, const std::uint8_t* record);
void clearDiagRecord(NtfsDriverContext& driver);
bool verifyRunTranslation(const NtfsDriverContext& driver);
void DumpDiagInfo(std::ostream& out, const std::uint8_t* record, std::uint16_t length);
// The structure recorded last by any driver, copied when it was recorded:
// the report may come after the driver's buffers are gone.
void DumpDiagInfo(std::ostream& out);

} // namespace Tovra::Ntfs
