// The volumes of the running operating system, each as a partition node
// that stays the same object while its device does.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/Access/Nt/DriveVolumes.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/Volume/NativeBlockDeviceManager.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Tovra::Disk {

class NativeVolumeManager : public Corvane::CorvaneObject, public DriveVolumes {
public:
    // The native manager is not owned.
    explicit NativeVolumeManager(NativeBlockDeviceManager& native);
    ~NativeVolumeManager() override;

    // "NativeVolumeManager"
    const char* getName() const override;

    // The system's volumes of the kind in the native order; none while
    // "NativeVolumeManager::NoNativeVolumes" is set.
    std::vector<PartitionNodePtr> getVolumes(std::int32_t kind);
    void loadVolumes(std::int32_t kind);
    // DriveVolumes: the volumes of getVolumes with an extent on the drive.
    std::vector<DriveVolumePtr> getDriveVolumes(std::int32_t driveNumber, bool removable) override;
    // Whether the partitions of a newly set drive layout become volumes.
    bool mountsNewPartitions() const { return native_->mountsNewPartitions(); }

private:
    struct VolumeSet {
        std::vector<PartitionNodePtr> nodes;
        BlockDeviceRefList devices;
    };

    NativeBlockDeviceManager* native_;
    std::map<std::int32_t, VolumeSet> volumeSets_;
};

} // namespace Tovra::Disk
