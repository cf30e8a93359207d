#include "Filesystem/OsVolumeCheck/OsVolumeCheck.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/Volume/NativeBlockDeviceManager.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Hal/Version/Version.h"
#include "Utilities/ConfigurationServer.h"

#include <Poco/Exception.h>

namespace Tovra::Filesystem {

namespace {

void addExtents(const std::shared_ptr<Disk::PartitionNode>& volume, std::vector<Disk::DiskExtent>& extents)
{
    if (volume == nullptr)
        return;
    const std::shared_ptr<Disk::BlockDevice> device = volume->getBlockDevice();
    if (device == nullptr)
        return;
    for (const Disk::DiskExtent& extent : device->getExtents())
        extents.push_back(extent);
}

} // namespace

bool extentsConflict(const Disk::DiskExtent& a, const Disk::DiskExtent& b)
{
    if (a.drive == nullptr || b.drive == nullptr || !a.drive->hasExternalId() || !b.drive->hasExternalId())
        return false;
    if (a.drive->getExternalId() != b.drive->getExternalId())
        return false;
    if (a.start == b.start && a.count == b.count)
        return false;
    return a.start < b.start + b.count && b.start < a.start + a.count;
}

std::optional<std::pair<Disk::DiskExtent, Disk::DiskExtent>> findExtentConflict(
    const std::vector<Disk::DiskExtent>& extents)
{
    for (const Disk::DiskExtent& a : extents) {
        for (const Disk::DiskExtent& b : extents) {
            if (extentsConflict(a, b))
                return std::make_pair(a, b);
        }
    }
    return std::nullopt;
}

std::vector<Disk::DiskExtent> collectVolumeExtents(const std::vector<std::shared_ptr<Disk::PartitionNode>>& direct,
                                                   const std::vector<std::shared_ptr<Disk::PartitionNode>>& native)
{
    std::vector<Disk::DiskExtent> extents;
    for (const auto& volume : direct) {
        if (volume != nullptr && volume->getRole() != Disk::PartitionNodeRole::LvmLogicalVolume)
            addExtents(volume, extents);
    }
    for (const auto& volume : native)
        addExtents(volume, extents);
    return extents;
}

bool checkOsVolumeConsistency()
{
    Core::TraceScope scope("checkOsVolumeConsistency");
    if (!Hal::isAtLeastWindowsVista())
        return true;
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    std::vector<std::shared_ptr<Disk::PartitionNode>> direct;
    if (auto* volumes = dynamic_cast<Disk::VolumeManager*>(manager.getObjectByName("VolumeManager"))) {
        for (std::size_t i = 0; i < volumes->getVolumeCount(); ++i)
            direct.push_back(volumes->getVolume(i));
    }
    std::vector<std::shared_ptr<Disk::PartitionNode>> native;
    if (auto* system = dynamic_cast<Disk::NativeVolumeManager*>(manager.getObjectByName("NativeVolumeManager")))
        native = system->getVolumes(Disk::kFixedVolumes);
    const auto conflict = findExtentConflict(collectVolumeExtents(direct, native));
    if (!conflict)
        return true;
    if (Disk::holdsKestrowPartition(conflict->first.drive) || Disk::holdsKestrowPartition(conflict->second.drive)) {
        auto* settings = manager.getConfigurationServer<Utilities::ConfigurationServer>();
        if (settings == nullptr)
            throw Poco::NullPointerException("the settings store");
        settings->setBool("Disk::OsKestrowInconsistent", true);
    }
    return false;
}

} // namespace Tovra::Filesystem
