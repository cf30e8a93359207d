// A pool of reusable objects: a pooled object is idle when nobody but the
// pool holds it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace Tovra::Disk {

template <class T>
class SimplePool {
public:
    SimplePool() = default;
    SimplePool(const SimplePool&) = delete;
    SimplePool& operator=(const SimplePool&) = delete;

    // An idle object, or a new one added to the pool; the caller's reference
    // is the only one outside the pool.
    std::shared_ptr<T> acquire()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const std::shared_ptr<T>& object : objects_) {
            if (object.use_count() == 1) {
                return object;
            }
        }
        objects_.push_back(std::make_shared<T>());
        return objects_.back();
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return objects_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<T>> objects_;
};

} // namespace Tovra::Disk
