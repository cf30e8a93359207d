// The disk picker of the disk-level operations: the table of disks, which
// of them may be chosen, and the choice stored in the source's or the
// destination's drive record.
#pragma once

#include "tovra/src/core/operations/OperationSetup/DiskChoice.h"
#include "tovra/src/core/operations/OperationSetup/PartitionChoice.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tovra {

class Button;
class ClonePoint;
class LegacyInterface;
class Window;
class deviceCommand;

// Saves the screen's update state and flushes the keyboard; on every way
// out restores the state and closes the picker.
class PickerScope {
public:
    explicit PickerScope(std::function<void()> close);
    ~PickerScope();
    PickerScope(const PickerScope&) = delete;
    PickerScope& operator=(const PickerScope&) = delete;

private:
    std::uint32_t saved_;
    std::function<void()> close_;
};

// The OK and Cancel buttons of a picker window (ids 1 and 2, hot keys o and c).
void openPickerButtons(Window& window, Button& ok, Button& cancel, int okX, int cancelX, int y, int width);

// False when a disk was chosen and stored in the drive record of the side
// chosen; true when cancelled or refused. From the command line the disk
// comes from the clone switch's text and is only checked.
bool PaintDisplayDriveData(LegacyInterface* ui, ClonePoint* source, ClonePoint* destination, bool chooseDestination,
                           bool fromCommandLine, deviceCommand* peerDevice);

} // namespace Tovra
