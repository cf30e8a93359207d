// An observer of the disk layer's volume events (stand-in: the volume
// containers that raise them are not here yet, so none is ever raised).
#pragma once

#include "Filesystem/Neighbours/PartitionNode.h"

#include <vector>

namespace Tovra::Utilities {
class PropertySet;
}

namespace Tovra::Filesystem {

class VolumeEventManagerObserver {
public:
    VolumeEventManagerObserver() = default;
    VolumeEventManagerObserver(const VolumeEventManagerObserver&) = delete;
    VolumeEventManagerObserver& operator=(const VolumeEventManagerObserver&) = delete;
    virtual ~VolumeEventManagerObserver();

    virtual bool volumeAdded(const VolumeRef& volume) { return true; }
    virtual bool prepareForVolumeUpdate(const VolumeRef& volume, const Utilities::PropertySet& newProperties,
                                        std::vector<Utilities::PropertySet>& list)
    {
        return true;
    }
    virtual bool volumeUpdated(const VolumeRef& volume, const Utilities::PropertySet& oldProperties,
                               const Utilities::PropertySet& newProperties)
    {
        return true;
    }
    virtual bool volumeChanged(const VolumeRef& volume, bool changed) { return true; }
    // A volume is about to be deleted.
    virtual bool volumeRemoved(const VolumeRef& volume) { return true; }
    virtual bool volumeSetChanged(const std::vector<VolumeRef>& volumes) { return true; }
};

} // namespace Tovra::Filesystem
