// The checks of a disk copy's or restore's destination before anything is
// written: volumes it shares with other disks, and the layout planned from
// the source and shown on the sizing screen, whose accepted sizes the copy
// then lays out.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"

#include <cstdint>
#include <vector>

namespace Tovra {

class ClonePoint;

// False when the layout does not fit the destination (its message shown)
// or the sizing screen was cancelled; for a destination the switches name
// the refusal is raised. The destination's record and the size settings
// are left as they were; sizes the user changed become the partitions'
// size settings (as "-SZEn" gives them), so the copy's own layout pass lays
// them out.
bool checkDestination(ClonePoint& source, ClonePoint& destination);
// The partitions the last checkDestination of destination laid out, as
// accepted; null when it checked another destination or none.
const std::vector<ImagePartitionRecord>* plannedLayoutOf(const ClonePoint& destination);

// The destination's layout as the copy writes it: the layout pass once
// more after the check, with the sizes it accepted, and the extended
// partition around its logical entries. The destination's record and the
// size settings are put back; a layout that does not fit raises (the
// conversion's refusal where the MBR table would fit).
struct WritingLayout {
    std::vector<ImagePartitionRecord> partitions;
    std::int64_t sectorsUsed = 0;
    PlannedExtendedArea extendedArea;
};
WritingLayout planWritingLayout(ClonePoint& source, ClonePoint& destination);

// The sizes a destination the switches name is laid out with, taken without
// the sizing screen or a question: in a run that asks nothing.
bool namedSizesTakenUnasked();
// The question over the sizes of a destination the switches name (beyond
// the BIOS range, or whether the sizes are right): true when answered yes.
bool namedSizesQuestionAccepted(ClonePoint& source);

// False when a volume of the destination disk also lies on another disk and
// the user chooses Quit.
bool checkSpanningVolumes(ClonePoint& destination);

// With "Tovra::TargetDiskFormat" automatic (1): offers to convert an MBR
// source to GPT for a UEFI destination computer, or a GPT source of a UEFI
// computer to MBR for a BIOS one, and settles the format. Refused
// conversions that leave no way on raise the cancel error.
void chooseTargetDiskFormat(ClonePoint& source, ClonePoint& destination);

// The partition sizes and the partitioning-scheme settings as the switches
// left them: what an earlier menu operation set (a size, a conversion) is
// put back.
void restoreSwitchPartitionSizes();

} // namespace Tovra
