// The counted handle in which the FAT engine passes its proxies around: the
// object and a block of two plain counts (strong, weak). Not thread-safe.
#pragma once

#include <cstdint>
#include <utility>

namespace Tovra::Filesystem {

struct CountedPtrBlock {
    std::int32_t strong = 1;
    std::int32_t weak = 0;
};

template <typename T>
class CountedPtr {
public:
    CountedPtr() noexcept = default;
    explicit CountedPtr(T* object) : object_(object)
    {
        if (object_ != nullptr) {
            try {
                block_ = new CountedPtrBlock;
            } catch (...) {
                delete object_;
                throw;
            }
        }
    }
    CountedPtr(const CountedPtr& other) noexcept : object_(other.object_), block_(other.block_) { retain(); }
    // A handle to a derived object shares its count.
    template <typename U>
    CountedPtr(const CountedPtr<U>& other) noexcept : object_(other.get()), block_(other.block())
    {
        retain();
    }
    CountedPtr& operator=(const CountedPtr& other) noexcept
    {
        CountedPtr copy(other);
        std::swap(object_, copy.object_);
        std::swap(block_, copy.block_);
        return *this;
    }
    ~CountedPtr() { release(); }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    std::int32_t useCount() const noexcept { return block_ != nullptr ? block_->strong : 0; }
    CountedPtrBlock* block() const noexcept { return block_; }
    void reset() noexcept { release(); }

private:
    void retain() noexcept
    {
        if (block_ != nullptr)
            ++block_->strong;
    }
    void release() noexcept
    {
        if (block_ != nullptr && --block_->strong == 0) {
            delete object_;
            if (block_->weak == 0)
                delete block_;
        }
        object_ = nullptr;
        block_ = nullptr;
    }

    T* object_ = nullptr;
    CountedPtrBlock* block_ = nullptr;
};

} // namespace Tovra::Filesystem
