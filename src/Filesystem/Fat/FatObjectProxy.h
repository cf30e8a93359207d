// What a user of an open FAT object holds: the slot, never the object, and
// the server to tell when the proxy goes.
#pragma once

#include "Filesystem/Fat/FatObjectCloser.h"
#include "Filesystem/Fat/FatObjectOwnerBase.h"

#include <memory>

namespace Tovra::Filesystem {

template <typename T>
class FatObjectProxy {
public:
    FatObjectProxy(std::shared_ptr<FatObjectOwnerBase<T>> owner, FatObjectCloser<T>* closer)
        : owner_(std::move(owner)), closer_(closer)
    {
    }
    FatObjectProxy(const FatObjectProxy&) = delete;
    FatObjectProxy& operator=(const FatObjectProxy&) = delete;
    virtual ~FatObjectProxy()
    {
        T* object = nullptr;
        if (owner_ != nullptr && !owner_->isClosed())
            object = owner_->get();
        // Dropped before the call: the server then sees its own reference alone.
        owner_.reset();
        if (object != nullptr && closer_ != nullptr)
            closer_->objectClosed(object);
    }

    // The kind's "closed" error.
    [[noreturn]] virtual void throwClosed() const = 0;

    T* get() const
    {
        if (owner_->isClosed())
            throwClosed();
        return owner_->get();
    }
    T* operator->() const { return get(); }
    bool isClosed() const { return owner_->isClosed(); }

private:
    std::shared_ptr<FatObjectOwnerBase<T>> owner_;
    FatObjectCloser<T>* closer_;
};

} // namespace Tovra::Filesystem
