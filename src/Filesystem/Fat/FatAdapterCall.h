// The adapters' one way of calling the engine: an XFatError raised below is
// copied into the caller's status and the fallback value returned.
#pragma once

#include "Filesystem/Fat/XFatError.h"
#include "Filesystem/Status/FilesystemStatus.h"

namespace Tovra::Filesystem {

template <typename Result, typename Call>
Result fatAdapterCall(FilesystemStatus& status, Result fallback, Call&& call)
{
    try {
        return call();
    } catch (const XFatError& error) {
        status = error.getStatus();
        return fallback;
    }
}

template <typename Call>
void fatAdapterCall(FilesystemStatus& status, Call&& call)
{
    try {
        call();
    } catch (const XFatError& error) {
        status = error.getStatus();
    }
}

} // namespace Tovra::Filesystem
