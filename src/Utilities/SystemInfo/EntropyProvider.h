// Sources of machine entropy: each registers itself while it exists, and
// getMachineEntropy runs them all in the order they registered.
#pragma once

#include <cstddef>

namespace Tovra::Utilities {

// Takes the bytes the providers give, one contribution per call.
class EntropySink {
public:
    virtual ~EntropySink() = default;
    virtual void add(const void* bytes, std::size_t length) = 0;
};

class EntropyProvider {
public:
    EntropyProvider();
    EntropyProvider(const EntropyProvider&) = delete;
    EntropyProvider& operator=(const EntropyProvider&) = delete;
    virtual ~EntropyProvider();

    virtual void provideEntropy(EntropySink& sink) = 0;
};

// Every registered provider in registry order.
void getMachineEntropy(EntropySink& sink);

} // namespace Tovra::Utilities
