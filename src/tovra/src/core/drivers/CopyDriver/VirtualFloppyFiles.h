// The two special files of a vendor's virtual boot floppy as the copy
// drivers meet them: which file is being copied, and the destination
// sectors its data took, in order. Detection and the rewrite of the lists
// on the destination disk are the boot code's (boot/VirtualFloppy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tovra {

// The longest lists the maps can take.
inline constexpr std::size_t kInitListMax = 63;
inline constexpr std::size_t kImageListMax = 23039;

struct VirtualFloppyState {
    bool detected = false;
    std::uint64_t initSector = 0;
    std::uint64_t imageSector = 0;
    // 0 none, 1 the INIT file, 2 the floppy image file.
    int fileMode = 0;
    std::vector<std::uint64_t> initList;
    std::vector<std::uint64_t> imageList;
};
const VirtualFloppyState& virtualFloppyState();

// Found on the source: the first sectors of the INIT and image files.
void setVirtualFloppyDetected(std::uint64_t initSector, std::uint64_t imageSector);
// Found on the source of the image being restored: its files come marked.
void setVirtualFloppyDetectedFromImage();
bool virtualFloppyDetected();

// The source sector of a file's first cluster; marks the INIT or image file.
void checkForVirtualFloppySpecialFiles(std::uint64_t sourceSector);
int getVirtualFloppyFileMode();
// Bit 0: the INIT file; else bit 1: the image file; else none.
void setVirtualFloppyFileMode(int flags);
void resetVirtualFloppySpecialFiles();
// first..first+count-1 join the list of the file being copied; a list
// stops one past the longest the maps take (so it is still refused).
void virtualFloppyRecordSectors(std::uint64_t first, std::uint64_t count);
// Everything cleared, between operations.
void resetVirtualFloppyState();

} // namespace Tovra
