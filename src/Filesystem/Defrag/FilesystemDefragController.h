// Makes the defragmenter of a volume through its type's defrag facet.
#pragma once

#include "Core/CorvaneObject.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/Neutral/FilesystemDefrag.h"
#include "Filesystem/Status/FilesystemStatus.h"

namespace Tovra::Filesystem {

class FilesystemDefragController : public Corvane::CorvaneObject {
public:
    FilesystemDefragController();
    ~FilesystemDefragController() override;
    // "FilesystemDefragController"
    const char* getName() const override;

    // Status 19 for an unrecognised volume, 33 for a type without defrag
    // facet, else the facet's.
    virtual FilesystemDefragRef createDefragger(FilesystemStatus& status, const VolumeRef& volume);
};

} // namespace Tovra::Filesystem
