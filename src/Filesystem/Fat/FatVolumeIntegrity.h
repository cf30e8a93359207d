// The volume's two dirty bits: cleanly shut down, and no hard error.
#pragma once

namespace Tovra::Filesystem {

class FatVolumeIntegrity {
public:
    virtual ~FatVolumeIntegrity() = default;
    virtual bool getCleanlyShutdown() = 0;
    virtual bool getNoHardError() = 0;
    virtual void setCleanlyShutdown(bool clean) = 0;
    virtual void setNoHardError(bool noError) = 0;
};

} // namespace Tovra::Filesystem
