// Tells an ext4 volume from its superblock; such a volume is never mounted.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

class Ext4RecogniseFacet : public FilesystemRecogniseFacet {
public:
    FilesystemInfoRef recognise(const VolumeRef& volume) override;
};

} // namespace Tovra::Filesystem
