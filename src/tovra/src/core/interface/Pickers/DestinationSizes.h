// The destination-size screen of a disk copy or restore: the sizes the
// layout proposed for each partition, changed in place or with the sizer.
#pragma once

namespace Tovra {

class ClonePoint;
class LegacyInterface;

// False when the sizes are accepted, true when cancelled; a cancelled
// destination named on the command line raises the batch error instead.
bool SelectDestPartSizes(LegacyInterface* ui, ClonePoint* source, ClonePoint* destination, bool fromCommandLine);

} // namespace Tovra
