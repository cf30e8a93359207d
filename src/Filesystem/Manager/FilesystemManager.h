// Which filesystem kind a volume holds and what its filesystem information
// is: recognised on the first question, by the types in order, and cached
// until the volume is formatted or deleted.
#pragma once

#include "Core/CorvaneObject.h"
#include "Core/EnvironmentLogProducer.h"
#include "Disk/Errors/XDiskError.h"
#include "Filesystem/Events/FilesystemEventManager.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/Types/FilesystemType.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace Tovra::Filesystem {

class FilesystemManager : public Core::EnvironmentLogProducer,
                          public FilesystemEventManagerObserver,
                          public Corvane::CorvaneObject {
public:
    FilesystemManager();
    ~FilesystemManager() override;
    // "FilesystemManager"
    const char* getName() const override;
    std::ostream& diagnostic(std::ostream& out) override;
    std::ostream& writeEnvironmentLog(std::ostream& out) override;

    // None, fsfUnknown, none, an empty name and false for a volume that no
    // type recognises (not cached) or that is being formatted.
    const FilesystemType* getFilesystemType(const VolumeRef& volume);
    FilesystemFormatType getFilesystemFormatType(const VolumeRef& volume);
    FilesystemInfoRef getFilesystemInfo(const VolumeRef& volume);
    std::u16string getVolumeName(const VolumeRef& volume);
    bool isVolumeInaccessible(const VolumeRef& volume);
    // Rethrows the device's error that kept the volume from being
    // recognised; returns when it was read.
    void raiseReadError(const VolumeRef& volume);

    void preVolumeDelete(const VolumeRef& volume) override;
    void preFilesystemFormat(const VolumeRef& volume) override;
    void postFilesystemFormat(const VolumeRef& volume) override;

private:
    struct Entry {
        const FilesystemType* type = nullptr;
        FilesystemInfoRef info;
        bool inaccessible = false;
        // The read that failed while recognising, with its sector.
        std::shared_ptr<const Disk::XDiskError> readError;
    };

    // The volume's entry, recognising it when it has none; null when no
    // type recognises it.
    const Entry* lookUp(const VolumeRef& volume);

    std::map<VolumeRef, Entry> mCache;
};

// The registered service; its absence is an internal fault.
FilesystemManager& getFilesystemManager();

// The volume's ids of kinds 0 and 2 and its description, as the diagnostic
// dumps show them.
void writeVolumeIdentity(std::ostream& out, const VolumeRef& volume, std::size_t number);

} // namespace Tovra::Filesystem
