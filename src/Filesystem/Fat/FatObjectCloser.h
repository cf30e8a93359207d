// A server's side of the open-object scheme: told when a proxy goes.
#pragma once

namespace Tovra::Filesystem {

template <typename T>
class FatObjectCloser {
public:
    virtual ~FatObjectCloser() = default;
    // The last reference a proxy held to the object's slot was just dropped.
    virtual void objectClosed(T* object) = 0;
};

} // namespace Tovra::Filesystem
