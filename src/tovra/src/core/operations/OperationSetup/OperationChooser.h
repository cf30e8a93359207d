// What an operation's set-up asks a person: the operation, the disks, the
// partitions, the image files, the destination's sizes, and the status line
// and screens that show the choice. The interface registers its screens
// while it lives; without it nobody is asked (the switches decide, or the
// set-up backs out).
#pragma once

#include "tovra/src/core/base/TransferOptions.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <string>

namespace Tovra {

class ClonePoint;

// The transfer-option menu's Back (or Quit) item: no operation.
inline constexpr std::uint16_t kTransferMenuBack = 90;

class OperationChooser {
public:
    virtual ~OperationChooser() = default;

    // Whether the screens are up to ask on.
    virtual bool canChoose() const;
    // The operation picked on the transfer-option menu; Back unasked.
    virtual std::uint16_t pickOperation();
    // The disk picker: the disk chosen stored in the drive record of the
    // side chosen; true when cancelled or refused, and unasked.
    virtual bool pickDisk(ClonePoint& source, ClonePoint& destination, bool chooseDestination);
    // The partition picked (1-based), 0 when cancelled and unasked.
    virtual int pickPartition(ClonePoint& source, ClonePoint* destination, bool forDestination);
    // The partitions picked (their selection bits set in the record); true
    // when cancelled and unasked.
    virtual bool pickPartitions(ClonePoint& source, ImageDriveRecord& record);
    // Preserve (0), Delete (1) or Cancel (2) of the image on the destination
    // chosen; Preserve unasked.
    virtual int askImageDisposition(std::uint32_t bodyId);
    // An image chosen in the file window (or typed under NOFILE) and opened
    // for the option: mode 1 reads, 3 writes; none when the user backs out.
    virtual ClonePoint* pickImage(int mode, const char* title, const std::string& name, ClonePoint* other,
                                  ClonePoint* secondOther, TransferOption option);
    // The sizing screen of the destination's partitions; true when cancelled
    // or nobody can review them. For a destination the switches name, the
    // question whether the sizes are right is asked over the screen; a yes
    // accepts them.
    virtual bool pickSizes(ClonePoint& source, ClonePoint& destination, bool named);
    // Quit (false) or Continue over a destination volume that also lies on
    // another disk.
    virtual bool keepSpanningVolumes();
    // The window while a secondary serves its primary.
    virtual void openConnectedWindow(const char* description);
    virtual void closeConnectedWindow() noexcept;
    // An OK message under a title; in a run that asks nothing its text goes
    // to the clone engine, else nobody sees it unasked.
    virtual void showMessageOk(std::uint32_t titleId, std::uint32_t textId);
    // The status line; on the console unasked, unless the run is blind.
    virtual void showStatusMessage(const char* text);
    // The operation being set up, for the screens that show it.
    virtual void setSelectedOperationMode(unsigned short mode);
};

// The registered chooser, or the form that asks nobody.
OperationChooser& getOperationChooser() noexcept;
// Null puts the form that asks nobody back; answers the chooser registered
// before.
OperationChooser* installOperationChooser(OperationChooser* chooser) noexcept;

} // namespace Tovra
