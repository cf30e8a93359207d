// What the debug log and the end-of-run report need of the disk layer's
// asynchronous writes and of the clone engine's destination point.
#pragma once

namespace Tovra {

// Waits until every asynchronous disk write has completed; false when one of
// them failed.
bool CompleteOutstandingAsyncIOs();

// The drive number of the clone engine's current destination clone point
// (the first byte of its drive record); 0 while there is none.
int currentDestinationDriveNumber();

// Installed by the disk layer and the clone engine once they exist (and by
// tests); a null entry means: no outstanding writes / no destination point.
struct AsyncDiskIoHooks {
    bool (*completeOutstanding)() = nullptr;
    int (*destinationDriveNumber)() = nullptr;
};
AsyncDiskIoHooks& asyncDiskIoHooks();

} // namespace Tovra
