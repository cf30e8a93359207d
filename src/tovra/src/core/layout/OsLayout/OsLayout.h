// After a new layout is written to a local disk: the running system takes
// it and the new volumes get their chosen drive letters.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

#include <cstdint>
#include <vector>

namespace Tovra::Disk {
class BlockDeviceNtVolume;
}

namespace Tovra {

bool updateOsDiskLayout(std::uint8_t disk, bool assignLetters);
// Volume i gets the letter "Tovra::Volumes.<i>.Letter" asks for: '*' the
// next free one (unless it has one), '-' none, else that letter.
void assignDriveLetters(const std::vector<Disk::BlockDeviceRef>& volumes);
// A letter in use is shown as ERROR_DRIVE_LETTER_IN_USE and not assigned.
bool assignDriveLetter(const Disk::BlockDeviceRef& device, char letter);
// 'C' to 'Z', never A or B; '-' when all are in use.
char nextFreeDriveLetter();
bool isDriveLetterInUse(char letter);
// The Windows volume served beside the direct device of a unified one, or null.
Disk::BlockDeviceNtVolume* getNtVolume(const Disk::BlockDeviceRef& device);
// The Windows volume's letter, 0 without one.
char getVolumeDriveLetter(const Disk::BlockDeviceRef& device);
char getDiskVolumeDriveLetter(int disk, std::size_t volumeIndex);

} // namespace Tovra
