// The clone points of the operations: disks by number, images by name.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

class ClonePoint;
class TovImage;
class deviceCommand;

// The point of a disk named by its number from 1, with its drive data
// (side 0 source, 1 destination). ERROR_NOT_A_DISK_NUMBER for a text that
// is not one; ERROR_NO_SUCH_DISK for a number without a disk, and for a
// drive that is there but left out of the disk table,
// ERROR_DISK_CANNOT_BE_OPENED or ERROR_DISK_CANNOT_BE_READ with the system's text.
std::unique_ptr<ClonePoint> makeDiskPoint(const std::string& text, int side);

// An image point: read opens it (its header, password and drive data);
// otherwise nothing is opened yet. A virtual-disk name gives its
// VirtualImage (a new one of sectors sectors).
std::unique_ptr<ClonePoint> makeImagePoint(const std::string& name, bool read, std::uint64_t sectors);

// A source disk's partition table as it was loaded: a GPT that neither copy
// gives is refused unless every sector is copied; each entry left out is a
// warning on the console and in the warnings file.
void checkSourceTable(const ClonePoint& source);

// An image named by the switches: read opens and checks it (raising its
// error); a new one (open mode 3) is checked against the source it
// captures (its place, an existing file, the room), none when refused.
std::unique_ptr<ClonePoint> openImageByName(const std::string& name, int openMode, TransferOption option,
                                            ClonePoint* source);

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
