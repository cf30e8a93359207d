#include "Utilities/Services/OrderedShutdownManager.h"

namespace Tovra::Utilities {

OrderedShutdownManager::~OrderedShutdownManager()
{
    while (!objects_.empty()) {
        ManagedObject* object = objects_.back();
        objects_.pop_back();
        object->shutdown();
    }
}

void OrderedShutdownManager::add(ManagedObject& object)
{
    objects_.push_back(&object);
}

} // namespace Tovra::Utilities
