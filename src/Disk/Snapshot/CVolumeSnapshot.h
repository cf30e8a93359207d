// While it lives, a volume's partition node reads from a Volume Shadow Copy
// snapshot of the volume; the pairing of a volume seen on the disks with
// the same volume as the system sees it.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::VolumeSnapshot {
class IVolumeSnapshot;
}

namespace Tovra::Disk {

class NativeVolumeManager;
class VolumeContainerManager;

// Why the last snapshot was refused (code 11: not on a server product).
class CVolumeSnapshotReturnCode : public Corvane::CorvaneObject {
public:
    // "CVolumeSnapshotReturnCode"
    const char* getName() const override;

    std::string text;
    std::int32_t code = 0;
};

inline constexpr std::int32_t kSnapshotUnsupportedOs = 11;

class CVolumeSnapshot {
public:
    explicit CVolumeSnapshot(PartitionNodePtr node);
    ~CVolumeSnapshot();
    CVolumeSnapshot(const CVolumeSnapshot&) = delete;
    CVolumeSnapshot& operator=(const CVolumeSnapshot&) = delete;

    // Empty and 0 when a snapshot was made or none was tried.
    const std::string& getErrorText() const noexcept { return errorText_; }
    std::int32_t getErrorCode() const noexcept { return errorCode_; }
    bool hasSnapshot() const noexcept { return snapshot_ != nullptr; }

private:
    void release();

    PartitionNodePtr node_;
    BlockDeviceRef savedBlockDevice_;
    VolumeSnapshot::IVolumeSnapshot* snapshot_ = nullptr;
    std::string errorText_;
    std::int32_t errorCode_ = 0;
};

// A volume seen on the disks and the same volume as the system sees it;
// either may be empty.
struct UniversalVolume {
    PartitionNodePtr directNode;
    PartitionNodePtr osNode;
};
using UniversalVolumeSet = std::vector<UniversalVolume>;

// With both nodes, the direct node reads and writes through a unified
// device over both.
void unifyUniversalVolume(const UniversalVolume& volume);
void universalVolumeSetUnifier(const UniversalVolumeSet& set);

// The system's volumes paired with every volume of the containers, or with
// the given volumes. Throws XRuntimeGeneric "Unsupported windows version."
// on a Windows that is not NT-family.
UniversalVolumeSet getUniversalVolumeSet(VolumeContainerManager& containers, NativeVolumeManager& native);
UniversalVolumeSet getUniversalVolumeSet(const std::vector<PartitionNodePtr>& volumes, NativeVolumeManager& native);

} // namespace Tovra::Disk
