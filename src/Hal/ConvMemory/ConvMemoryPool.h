// The service that hands out conventional-memory blocks and takes them back
// when their last user lets go.
#pragma once

#include "Core/Exception.h"
#include "Core/CorvaneObject.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

namespace Tovra::Hal {

class ConvMemoryAllocation;
class ConvMemoryAllocationFactory;

class XConventionalMemoryAllocationError : public Core::XRuntime {
public:
    XConventionalMemoryAllocationError(const Core::SourceLocation& location, std::uint64_t requestedSize,
                                       const std::shared_ptr<Core::GenericError>& error);
    XConventionalMemoryAllocationError(const XConventionalMemoryAllocationError&) = default;
    ~XConventionalMemoryAllocationError() override;

    // "Failed to allocate <n> bytes of conventional memory\n", the payload's
    // text, then the traced description.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;

    std::uint64_t getRequestedSize() const noexcept { return requestedSize_; }

private:
    std::uint64_t requestedSize_;
};

// An entry is free when the pool holds the only reference to its allocation;
// there is no release call.
class ConvMemoryPool : public Corvane::CorvaneObject {
public:
    // Takes the process-wide factory.
    ConvMemoryPool();
    explicit ConvMemoryPool(ConvMemoryAllocationFactory& factory);
    ~ConvMemoryPool() override;

    const char* getName() const override;

    // A block of at least size bytes: the first free entry that is large
    // enough, else a new block (after one purge and retry when the platform
    // refuses). Throws XConventionalMemoryAllocationError.
    std::shared_ptr<ConvMemoryAllocation> allocate(std::uint64_t size, const Core::SourceLocation& location);
    // Drops every free entry, keeping the order of the others.
    void purge();
    // "Allocated", the blocks in use with their last user; "Free", the idle
    // ones with their creator; an empty line.
    std::ostream& diagnostic(std::ostream& out) override;

private:
    struct Entry {
        std::shared_ptr<ConvMemoryAllocation> allocation;
        std::uint64_t size;
        Core::SourceLocation createdAt;
        Core::SourceLocation lastUsedAt;

        bool isFree() const noexcept { return allocation.use_count() == 1; }
    };

    ConvMemoryAllocationFactory& factory_;
    std::vector<Entry> entries_;
};

// The registered pool's allocate (the pool is found by class).
std::shared_ptr<ConvMemoryAllocation> allocateConvMemory(std::uint64_t size, const Core::SourceLocation& location);
// The writable buffer of a held allocation.
void* getConvMemoryBuffer(const std::shared_ptr<ConvMemoryAllocation>& allocation);

} // namespace Tovra::Hal
