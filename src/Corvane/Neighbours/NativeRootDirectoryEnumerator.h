// Interface of the running system's drive-root enumerator; its
// implementation is also a service (stand-in: its own component is not here
// yet).
#pragma once

namespace Tovra::Filesystem {

class NativeRootDirectoryEnumerator {
public:
    virtual ~NativeRootDirectoryEnumerator() = default;
};

} // namespace Tovra::Filesystem
