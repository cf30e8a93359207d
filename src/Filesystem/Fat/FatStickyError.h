// The first write-back failure of a mounted volume that no caller could be
// told of (a stream let go): kept until the volume's next flush reports it.
#pragma once

#include "Filesystem/Status/FilesystemStatus.h"

namespace Tovra::Filesystem {

class FatStickyError {
public:
    void record(const FilesystemStatus& status)
    {
        if (status_.ok())
            status_ = status;
    }
    bool isSet() const { return !status_.ok(); }
    const FilesystemStatus& get() const { return status_; }

private:
    FilesystemStatus status_;
};

} // namespace Tovra::Filesystem
