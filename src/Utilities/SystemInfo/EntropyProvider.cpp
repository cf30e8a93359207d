#include "Utilities/SystemInfo/EntropyProvider.h"

#include "Core/StaticRegistry.h"
#include "Core/Trace.h"

namespace Tovra::Utilities {

namespace {

// Registration order is kept: no provider ranks before another.
struct KeepOrder {
    bool operator()(const EntropyProvider*, const EntropyProvider*) const { return false; }
};
using Registry = Core::PrioritisedStaticRegistry<EntropyProvider*, KeepOrder>;

Registry*& registrySlot()
{
    static Registry* registry = nullptr;
    return registry;
}

Registry& registry()
{
    Registry*& slot = registrySlot();
    if (slot == nullptr)
        slot = new Registry(&registrySlot);
    return *slot;
}

} // namespace

EntropyProvider::EntropyProvider()
{
    registry().add(this);
}

EntropyProvider::~EntropyProvider()
{
    if (registrySlot() != nullptr)
        registrySlot()->remove(this);
}

void getMachineEntropy(EntropySink& sink)
{
    Core::TraceScope scope("EntropyProvider", "getMachineEntropy");
    Registry* providers = registrySlot();
    if (providers == nullptr)
        return;
    for (std::size_t i = 0; i < providers->size(); ++i)
        providers->get(i)->provideEntropy(sink);
}

} // namespace Tovra::Utilities
