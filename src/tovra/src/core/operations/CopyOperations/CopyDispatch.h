// The copy of the current points: the operation code of the source
// dispatched to its copy routine or check, then the points closed and the
// defaults made current again.
#pragma once

#include <cstddef>
#include <memory>

namespace Tovra {

class ClonePoint;
class GError;
class TovImage_11;
class CloneEngineCalls;

std::shared_ptr<GError> runCopyOperation(CloneEngineCalls& engine, bool flushCaches);

// Operation 60: a measuring pass, then every partition read as a copy would
// read it, with nothing written.
void CheckDiskIntegrity(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

// Operation 61: the image read whole, its partitions by the copy drivers;
// a fault is ERROR_IMAGE_INTEGRITY_CHECK_FAILED with its text.
void checkImageIntegrity(CloneEngineCalls& engine, TovImage_11& image);
// The capture's image is read back at its end (a file only).
bool capturedImageIsReadBack(TovImage_11& image);
// The end of a capture: the closed image read back as its check reads it,
// its partitions by the copy drivers with every CRC compared; a fault is
// raised as the image check raises it.
void checkCapturedRecords(CloneEngineCalls& engine, TovImage_11& image);

// The image's partitions before index read from the first as its check
// reads them, with nothing written, leaving the image where partition
// index begins; a fault is ERROR_IMAGE_INTEGRITY_CHECK_FAILED as above.
void checkImagePartitionsBefore(CloneEngineCalls& engine, TovImage_11& image, std::size_t index);

} // namespace Tovra
