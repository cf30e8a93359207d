#include "Filesystem/Fat/FatReadOnlyEnforcer.h"

#include "Filesystem/Fat/XFatError.h"

namespace Tovra::Filesystem {

void FatReadOnlyEnforcer::check(const std::uint8_t* readOnly)
{
    if (readOnly != nullptr && *readOnly != 0)
        raiseFatError(Core::SourceLocation("src/Filesystem/FatReadOnlyEnforcer", 38),
                      FilesystemStatus::fsFilesystemNotWriteable);
}

} // namespace Tovra::Filesystem
