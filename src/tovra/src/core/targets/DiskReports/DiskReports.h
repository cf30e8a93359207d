// Small services of the older engine around the image: the disk section of
// the abort report, the comma formatter, the sector counter, the size
// estimate, the record sender of the copy drivers and the bulk-access
// buffer of an image device.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace Tovra {

class ClonePoint;
class ImageDriveRecord;
class CloneEngineCalls;
class deviceCommand;

// which 0: the engine's current source, 1: its destination; else nothing.
void DumpDiskInfo(std::ostream& report, CloneEngineCalls& cloner, int which);
void DumpDiskInfo(std::ostream& report, const ClonePoint& point);
void XdisplayPartDetails(std::ostream& report, const ImageDriveRecord& record);
// Into a 16-byte buffer; values of 13 or more digits are cut to their last
// 12 digits (the buffer holds 15 characters).
char* FmtCommas(std::uint64_t value, char* buffer, char separator);
void UpdateSectorCnt(ClonePoint& point, std::uint64_t count);
std::uint64_t estimatedUsed(const ClonePoint& point);
unsigned GetHeads(const ImageDriveRecord& record);
bool isRunFromConsole();
void prepareBulkAccess(ClonePoint& point, const std::string& imagePath, deviceCommand& device);

} // namespace Tovra
