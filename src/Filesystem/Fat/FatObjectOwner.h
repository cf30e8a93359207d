// A slot holding its object by shared ownership; Impl is T or derives from it.
#pragma once

#include "Filesystem/Fat/FatObjectOwnerBase.h"

#include <memory>

namespace Tovra::Filesystem {

template <typename Impl, typename T>
class FatObjectOwner : public FatObjectOwnerBase<T> {
public:
    explicit FatObjectOwner(std::shared_ptr<Impl> object) : object_(std::move(object)) {}

    bool isClosed() const override { return object_ == nullptr; }
    void close() override { object_.reset(); }
    T* get() const override { return object_.get(); }
    Impl* getImpl() const { return object_.get(); }

private:
    std::shared_ptr<Impl> object_;
};

} // namespace Tovra::Filesystem
