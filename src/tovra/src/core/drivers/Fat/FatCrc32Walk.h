// The CRC-32 list lines of a FAT volume, made from a walk of the source
// volume or matched against a list section. The list's file and section
// header lines belong to the list's own point; these write and read the
// entry lines under one section header.
#pragma once

#include <istream>
#include <ostream>

namespace Tovra {

class FatExceptionFilter;
class FatSkipFilter;
class FatSourceVolume;
class FatTreeInput;

// The volume's path and entry lines in walk order; every file's CRC-32 is
// computed from its bytes. filter may be null.
void writeFatCrc32List(FatSourceVolume& source, std::ostream& list, FatSkipFilter* filter);

// The volume's walk matched against the section that follows the list's
// position: size and CRC differences, new files and the section's entries
// no file matched go to report. The count of them; the list is left at the
// next section's header line.
unsigned verifyFatCrc32List(FatSourceVolume& source, std::istream& list, std::ostream& report,
                            FatExceptionFilter& exceptions, FatSkipFilter* filter);

// The same lines from an image's record stream, read as its check reads it
// (stored CRCs compared as checkFatTree does).
void writeFatCrc32List(FatTreeInput& input, std::ostream& list, bool checkCRC);
unsigned verifyFatCrc32List(FatTreeInput& input, std::istream& list, std::ostream& report,
                            FatExceptionFilter& exceptions, bool checkCRC);

} // namespace Tovra
