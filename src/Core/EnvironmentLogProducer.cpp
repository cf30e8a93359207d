#include "Core/EnvironmentLogProducer.h"

#include <ostream>

namespace Tovra::Core {

namespace {

EnvironmentLogProducerRegistry*& registrySlot()
{
    static EnvironmentLogProducerRegistry* instance = nullptr;
    return instance;
}

} // namespace

EnvironmentLogProducerRegistry& getEnvironmentLogProducerRegistry()
{
    EnvironmentLogProducerRegistry*& instance = registrySlot();
    if (!instance)
        instance = new EnvironmentLogProducerRegistry(&registrySlot);
    return *instance;
}

EnvironmentLogProducer::EnvironmentLogProducer(std::uint32_t priority) : priority_(priority)
{
    getEnvironmentLogProducerRegistry().add(this);
}

EnvironmentLogProducer::~EnvironmentLogProducer()
{
    getEnvironmentLogProducerRegistry().remove(this);
}

std::ostream& writeEnvironmentLogs(std::ostream& out)
{
    EnvironmentLogProducerRegistry& registry = getEnvironmentLogProducerRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i)
        registry.get(i)->writeEnvironmentLog(out);
    return out;
}

} // namespace Tovra::Core
