/*
 * Raises the stream-closed FAT error for a cluster stream proxy; control does not return to the
 * caller.
 */
#include "Filesystem/Fat/FatClusterStreamProxy.h"

#include "Filesystem/Fat/XFatError.h"

namespace Tovra::Filesystem {

void FatClusterStreamProxy::throwClosed() const
{
    raiseFatError(Core::SourceLocation("src/Filesystem/FatClusterStreamProxy", 36), FilesystemStatus::fsStreamClosed);
}

} // namespace Tovra::Filesystem
