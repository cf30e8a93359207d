// A drive-listing record in its property-set form, as the peer link
// carries it.
#pragma once

#include "Utilities/Properties/PropertySet.h"
#include "tovra/src/core/targets/DriveList/DriveInfo.h"

namespace Tovra {

// Without the key list the record's keys, path, description, type, start
// and size are cleared; texts are cut to fit.
void loadDriveInfoKeys(DriveInfo& info, const Utilities::PropertySet& set);
void storeDriveInfoKeys(Utilities::PropertySet& set, const DriveInfo& info);

} // namespace Tovra
