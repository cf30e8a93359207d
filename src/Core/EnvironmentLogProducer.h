// Objects that describe their part of the environment for diagnostic texts.
#pragma once

#include "Core/StaticRegistry.h"

#include <cstdint>
#include <iosfwd>

namespace Tovra::Core {

// Listed in the registry exactly while it exists; a lower priority comes first.
class EnvironmentLogProducer {
public:
    explicit EnvironmentLogProducer(std::uint32_t priority);
    EnvironmentLogProducer(const EnvironmentLogProducer&) = delete;
    EnvironmentLogProducer& operator=(const EnvironmentLogProducer&) = delete;

    virtual std::ostream& writeEnvironmentLog(std::ostream& out) = 0;
    virtual ~EnvironmentLogProducer();

    std::uint32_t getPriority() const noexcept { return priority_; }

private:
    std::uint32_t priority_;
};

struct EnvironmentLogProducerLessPriority {
    bool operator()(const EnvironmentLogProducer* a, const EnvironmentLogProducer* b) const noexcept
    {
        return a->getPriority() < b->getPriority();
    }
};

using EnvironmentLogProducerRegistry =
    PrioritisedStaticRegistry<EnvironmentLogProducer*, EnvironmentLogProducerLessPriority>;

// The process-wide registry, made empty on first use (and after it was released).
EnvironmentLogProducerRegistry& getEnvironmentLogProducerRegistry();

// Asks every registered producer for its section, in priority order.
std::ostream& writeEnvironmentLogs(std::ostream& out);

} // namespace Tovra::Core
