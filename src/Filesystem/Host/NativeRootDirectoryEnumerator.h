// Interface of the running system's drive-root enumerator; its
// implementation (Win32RootDirectoryEnumerator) is also a service.
#pragma once

namespace Tovra::Filesystem {

class NativeRootDirectoryEnumerator {
public:
    virtual ~NativeRootDirectoryEnumerator() = default;
};

} // namespace Tovra::Filesystem
