// A file or record of an image whose CRC differs from the one stored: the
// user chooses once whether to abort; after a "no" ("Tovra::isCRCDirty")
// later differences are only shown.
#pragma once

namespace Tovra {

class ClonePoint;

// "Tovra::isCRCDirty" of the point, or of the settings store without one.
bool crcDirty(ClonePoint* source);
// Asks QUESTION_CRC32_CHECK_FAILED_ABORT (yes in batch): true to abort;
// false after setting "Tovra::isCRCDirty".
bool crcFailureAborts(ClonePoint* source);

} // namespace Tovra
