// The pair of clone points of an operation given by its code and the
// "-clone" (or "-chkimg") texts: disks and partitions by number, images by
// name.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

class ClonePoint;
class TovImage;
class deviceCommand;

// The source with its destination as its sink (both owned by the caller),
// or none for a code without points. The disk points carry their drive
// data, an image to read is opened and checked; an image to write is
// checked (its place, an existing file, the room for it) and opened by the
// copy routine.
std::unique_ptr<ClonePoint> makeOperationPoints(TransferOption option, std::unique_ptr<ClonePoint>& destination);

// The point of a disk named by its number from 1, with its drive data
// (side 0 source, 1 destination). ERROR_NOT_A_DISK_NUMBER for a text that
// is not one; ERROR_NO_SUCH_DISK for a number without a disk.
std::unique_ptr<ClonePoint> makeDiskPoint(const std::string& text, int side);

// An image point: read opens it (its header, password and drive data);
// otherwise nothing is opened yet. A virtual-disk name gives its
// VirtualImage (a new one of sectors sectors).
std::unique_ptr<ClonePoint> makeImagePoint(const std::string& name, bool read, std::uint64_t sectors);

// An image opened for the interface (open mode 1 read, 2 or 3 write) with
// the operation's code and mode byte, checked against the drive source;
// none when it is refused or cannot be opened. The device, when given,
// belongs to the call.
std::unique_ptr<ClonePoint> openImageClonePoint(const std::string& name, int openMode, TransferOption transferOption,
                                                std::uint8_t modeByte, ClonePoint* driveSource,
                                                deviceCommand* device);

// Whether a file the interface lists may be an image: one shorter than 2600
// bytes is not; otherwise its headers tell.
bool IsPossibleDumpFile(const std::string& name, std::uint64_t fileLength, deviceCommand* device, TovImage* image);

} // namespace Tovra
