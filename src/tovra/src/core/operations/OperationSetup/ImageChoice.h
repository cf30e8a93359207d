// The image files of the operations: the source of a restore or check and
// the destination of a capture, opened by the name the switches give or
// chosen through the operation chooser, with their description and, for a
// capture under FCR, a new CRC-32 list.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"

#include <string>

namespace Tovra {

class ClonePoint;

// The CRC-32 list point named by the settings.
ClonePoint* makeCrcImage();

// The image named (opened as it is; a refusal is the run's error), or
// chosen; mode 1 reads, 3 writes. None when the user backs out.
ClonePoint* chooseImage(int mode, const char* title, bool useName, const std::string& name, ClonePoint* other,
                        ClonePoint* secondOther, TransferOption option);

// The source image of a restore, or of an image check.
ClonePoint* selectSourceImage(bool useName, const std::string& name, ClonePoint* other, bool checkMode,
                              TransferOption option);

// The destination image of a capture, with its description and, under FCR,
// a new CRC-32 list.
ClonePoint* selectDestinationImage(ClonePoint* source, ClonePoint* other, TransferOption option);

} // namespace Tovra
