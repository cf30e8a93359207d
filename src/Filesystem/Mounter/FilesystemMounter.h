// Hands out the mounted filesystem of a volume: mounts it on the first
// request through its type's mount facet while the volume's block device
// is locked, promotes a read-only mount on demand, and unmounts it when
// asked, before a format or deletion, and when the service ends.
#pragma once

#include "Core/EnvironmentLogProducer.h"
#include "Core/CorvaneObject.h"
#include "Disk/BlockDevice/BlockDeviceLocker.h"
#include "Filesystem/Events/FilesystemEventManager.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Neutral/MountedFilesystems.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <iosfwd>
#include <map>
#include <memory>

namespace Tovra::Filesystem {

class FilesystemMounter : public FilesystemEventManagerObserver,
                          public Core::EnvironmentLogProducer,
                          public Corvane::CorvaneObject,
                          public MountedFilesystems {
public:
    FilesystemMounter();
    ~FilesystemMounter() override;
    // "FilesystemMounter"
    const char* getName() const override;
    std::ostream& diagnostic(std::ostream& out) override;
    std::ostream& writeEnvironmentLog(std::ostream& out) override;

    // Mount type 1 when the caller may write. Force lets the engine open a
    // volume that was not shut down cleanly, for reading only; the device
    // lock is never forced, so the host's own mounts stay as they are.
    FileBasedFilesystemRef getFilesystem(FilesystemStatus& status, const VolumeRef& volume, std::int32_t mountType,
                                         bool force) override;
    FileBasedFilesystemRef getMountedFilesystem(const VolumeRef& volume);
    bool isFilesystemMounted(const VolumeRef& volume);
    void unmount(const VolumeRef& volume);
    FileBasedFilesystemRef mount(FilesystemStatus& status, const VolumeRef& volume, bool force,
                                 std::int32_t mountType, std::int32_t forceType);

    void preVolumeDelete(const VolumeRef& volume) override;
    void preFilesystemFormat(const VolumeRef& volume) override;

private:
    struct Entry {
        std::shared_ptr<Disk::BlockDeviceLocker> locker;
        FileBasedFilesystemRef filesystem;
    };

    std::map<VolumeRef, Entry> mMounts;
};

// The registered service; its absence is an internal fault.
FilesystemMounter& getFilesystemMounter();

} // namespace Tovra::Filesystem
