// The slot that holds one open object of a server.
#pragma once

namespace Tovra::Filesystem {

template <typename T>
class FatObjectOwnerBase {
public:
    virtual ~FatObjectOwnerBase() = default;
    virtual bool isClosed() const = 0;
    // Lets go of the object, without a flush.
    virtual void close() = 0;
    // Null when closed.
    virtual T* get() const = 0;
};

} // namespace Tovra::Filesystem
