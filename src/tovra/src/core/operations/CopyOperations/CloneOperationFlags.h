// What an operation records for the rest of the run: the image it made,
// the disk it wrote, what its source held.
#pragma once

namespace Tovra {

// Engine-wide flags that the operation reset clears.
struct CloneOperationFlags {
    bool imageAnnouncedCrc32 = false;
    bool compressionAsked = false;
    bool diskWritten = false;
    bool sourceHoldsBootPartition = false;
    bool imageCreated = false;
    bool spansAutoNamed = false;
};
CloneOperationFlags& cloneOperationFlags();

} // namespace Tovra
