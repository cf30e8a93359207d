// An array made with new[] shared by its holders: the last holder frees it.
#pragma once

#include <cstddef>
#include <utility>

namespace Tovra::Core {

// The count is a plain int: holders of one array live on one thread.
template <class T>
class SharedArray {
public:
    SharedArray() noexcept = default;
    // Takes ownership of an array made with new[] (may be null).
    explicit SharedArray(T* array) : array_(array), count_(array != nullptr ? new int(1) : nullptr) {}
    SharedArray(const SharedArray& other) noexcept : array_(other.array_), count_(other.count_)
    {
        if (count_ != nullptr)
            ++*count_;
    }
    SharedArray(SharedArray&& other) noexcept
        : array_(std::exchange(other.array_, nullptr)), count_(std::exchange(other.count_, nullptr))
    {
    }
    SharedArray& operator=(SharedArray other) noexcept
    {
        std::swap(array_, other.array_);
        std::swap(count_, other.count_);
        return *this;
    }
    ~SharedArray() { release(); }

    // Drops this holder's array and takes ownership of array (may be null);
    // the array already held stays as it is.
    void assign(T* array)
    {
        if (array != array_)
            *this = SharedArray(array);
    }
    // Drops this holder's reference; the holder is empty afterwards.
    void release() noexcept
    {
        if (count_ != nullptr && --*count_ == 0) {
            delete[] array_;
            delete count_;
        }
        array_ = nullptr;
        count_ = nullptr;
    }

    T* get() const noexcept { return array_; }
    T& operator[](std::size_t index) const noexcept { return array_[index]; }
    int useCount() const noexcept { return count_ != nullptr ? *count_ : 0; }

private:
    T* array_ = nullptr;
    int* count_ = nullptr;
};

} // namespace Tovra::Core
