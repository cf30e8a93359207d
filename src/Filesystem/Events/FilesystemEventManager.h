// Tells the interested components when a filesystem is mounted or
// unmounted, a volume formatted or deleted, or a volume's name changed.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/Neutral/VolumeNameChanges.h"

#include <vector>

namespace Tovra::Filesystem {

// Registers with the event manager for its lifetime; every notification
// does nothing unless overridden.
class FilesystemEventManagerObserver {
public:
    FilesystemEventManagerObserver();
    FilesystemEventManagerObserver(const FilesystemEventManagerObserver&) = delete;
    FilesystemEventManagerObserver& operator=(const FilesystemEventManagerObserver&) = delete;
    virtual ~FilesystemEventManagerObserver();

    virtual void preFilesystemMount(const VolumeRef& volume) {}
    // The filesystem is empty when the mount failed.
    virtual void postFilesystemMount(const VolumeRef& volume, const FileBasedFilesystemRef& filesystem) {}
    virtual void preFilesystemUnmount(const VolumeRef& volume, const FileBasedFilesystemRef& filesystem) {}
    virtual void preVolumeDelete(const VolumeRef& volume) {}
    virtual void preFilesystemFormat(const VolumeRef& volume) {}
    virtual void postFilesystemFormat(const VolumeRef& volume) {}
    virtual void postVolumeNameChange(const VolumeRef& volume) {}
};

class FilesystemEventManager : public Disk::VolumeEventManagerObserver,
                               public Corvane::CorvaneObject,
                               public VolumeNameChanges {
public:
    // Observes the disk layer's volume events, whose manager must exist.
    FilesystemEventManager();
    ~FilesystemEventManager() override;
    // "FilesystemEventManager"
    const char* getName() const override;

    void addObserver(FilesystemEventManagerObserver& observer);
    // The first occurrence; nothing when it is not registered.
    void removeObserver(FilesystemEventManagerObserver& observer);

    // Each reaches every observer in registration order, also one that
    // registers during the broadcast.
    void notifyPreFilesystemMount(const VolumeRef& volume);
    void notifyPostFilesystemMount(const VolumeRef& volume, const FileBasedFilesystemRef& filesystem);
    void notifyPreFilesystemUnmount(const VolumeRef& volume, const FileBasedFilesystemRef& filesystem);
    void notifyPreFilesystemFormat(const VolumeRef& volume);
    void notifyPostFilesystemFormat(const VolumeRef& volume);
    void notifyPostVolumeNameChange(const VolumeRef& volume) override;

    // The disk layer's notice of a deletion, relayed as preVolumeDelete;
    // the deletion may proceed.
    bool prepareForVolumeDelete(const VolumeRef& volume, bool flag) override;

private:
    template <class Call>
    void broadcast(Call call);

    std::vector<FilesystemEventManagerObserver*> mObservers;
};

// The registered service; its absence is an internal fault.
FilesystemEventManager& getFilesystemEventManager();

} // namespace Tovra::Filesystem
