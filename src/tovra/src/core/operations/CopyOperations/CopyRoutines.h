// The six copy routines: disk to disk, disk to image, image to disk, and the
// same three for partitions. A refusal (a question declined, a lock not
// had) ends a routine quietly with nothing written; failures raise.
#pragma once

#include <cstdint>

namespace Tovra {

class ClonePoint;
class CloneEngineCalls;

// Every cache of the "CacheController" service written back, when there is one.
void flushAllCaches();

// Whether the user declines writing the image of the point to discs: the
// question tells how many an image of more than one CD takes, and a
// spanned image of NTFS partitions warns of the media swaps it brings.
// With -SURE nobody is asked.
bool getPermissionToWriteCDs(ClonePoint& point, std::uint32_t questionId);

void CopyDiskToDisk(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, std::uint8_t mode);
void CopyDiskToFile(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& image, std::uint8_t mode);
void CopyFileToDisk(CloneEngineCalls& engine, ClonePoint& image, ClonePoint& destination, std::uint8_t mode);
void CopyPartToPart(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination, std::uint8_t mode);
void CopyPartToFile(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& image, std::uint8_t mode);
void CopyFileToPart(CloneEngineCalls& engine, ClonePoint& image, ClonePoint& destination, std::uint8_t mode);

} // namespace Tovra
