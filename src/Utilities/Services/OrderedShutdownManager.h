// Objects shut down in the reverse order of their joining.
#pragma once

#include <cstddef>
#include <deque>

namespace Tovra::Utilities {

class OrderedShutdownManager {
public:
    class ManagedObject {
    public:
        virtual ~ManagedObject() = default;
        virtual void shutdown() = 0;
    };

    OrderedShutdownManager() = default;
    OrderedShutdownManager(const OrderedShutdownManager&) = delete;
    OrderedShutdownManager& operator=(const OrderedShutdownManager&) = delete;

    // Shuts every object down, the last joined first. An object has left the
    // list when its shutdown runs; objects joining meanwhile are shut down too.
    ~OrderedShutdownManager();

    // Joins at the back; the object is not owned and must outlive the manager.
    void add(ManagedObject& object);
    std::size_t size() const { return objects_.size(); }

private:
    std::deque<ManagedObject*> objects_;
};

} // namespace Tovra::Utilities
