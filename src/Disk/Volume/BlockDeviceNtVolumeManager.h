// The volumes of the running Windows, found through the volume enumeration
// and the drive letters, kept between calls, checked on every call, found
// again under a new path or dropped.
#pragma once

#include "Disk/Volume/NativeBlockDeviceManager.h"
#include "Win32/Nt/NtNamespace.h"

#include <map>
#include <string>
#include <vector>

namespace Tovra::Disk {

class BlockDeviceNtVolumeManager : public NativeBlockDeviceManager {
public:
    // Volume paths and, at the same index, the NT object each names.
    struct Listing {
        std::vector<std::u16string> paths;
        std::vector<std::u16string> targets;
    };

    BlockDeviceNtVolumeManager();
    ~BlockDeviceNtVolumeManager() override;

    // The process's one manager, made on first use. Throws XRuntimeGeneric
    // "Unsupported windows version." on a Windows that is not NT-family.
    static BlockDeviceNtVolumeManager& getInstance();

    // A copy of the kind's volumes, brought up to date.
    BlockDeviceRefList getBlockDevices(std::int32_t kind) override;
    // As the system answers.
    bool mountsNewPartitions() const override;

    void loadBlockDeviceNtVolumesW2k(std::int32_t kind, Listing& listing);
    void loadBlockDeviceNtVolumesNt(std::int32_t kind, Listing& listing);
    // Unless the path names nothing or its target is listed already.
    static void addVolumePath(Listing& listing, const std::u16string& path);
    // Links \??\KqxVolumeN to each \Device\HarddiskVolumeN and lists it.
    void loadKqxVolumes(Listing& listing);
    static bool volumeMatchesKind(const std::u16string& volumeName, std::int32_t kind);

    // Drops the whole cache (tests).
    void clear();

private:
    struct Entry {
        BlockDeviceRefList devices;
        std::vector<std::u16string> paths;
    };
    static void removeCachedVolume(Entry& entry, std::size_t index);

    std::map<std::int32_t, Entry> cache_;
    std::vector<Win32::NtHandle> links_;
};

} // namespace Tovra::Disk
