// The CRC-32 list operations of a disk and a partition: the source read as
// a copy would read it, with nothing written, its files' CRC-32 values
// written to the list or matched against it.
#pragma once

#include <cstdint>

namespace Tovra {

class CRCImage;
class ClonePoint;
class CloneEngineCalls;

// The common pass: a measuring pass, then the list pass over the whole disk
// or the partition the switches chose. False when the list could not be
// opened for a verification.
bool crc32Disk(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list, bool create, bool wholeDisk,
               std::uint32_t messageId, const char* statisticsName);

// Operations 70, 71, 74 and 75. A verification given on the command line
// that finds differences fails with ERROR_BATCH_CRC32_FAIL.
void CRC32DiskCreate(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list);
void CRC32DiskVerify(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list);
void CRC32PartCreate(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list);
void CRC32PartVerify(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list);

} // namespace Tovra
