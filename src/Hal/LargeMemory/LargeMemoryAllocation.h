// Large working buffers, sized to the machine's memory.
#pragma once

#include "Core/EnvironmentLogProducer.h"
#include "Core/Exception.h"
#include "Core/CorvaneObject.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Hal {

// One block; freed when its last holder lets go.
class LargeMemoryAllocation {
public:
    virtual ~LargeMemoryAllocation() = default;
    virtual void* getBuffer() = 0;
    virtual std::uint64_t getSize() = 0;
};

// Takes blocks from the process heap and lists the live ones with the
// location of their request (diagnostic and environment log).
class LargeMemoryAllocationFactory : public Core::EnvironmentLogProducer, public Corvane::CorvaneObject {
public:
    explicit LargeMemoryAllocationFactory(Corvane::CorvaneMgr& manager);
    ~LargeMemoryAllocationFactory() override;

    std::ostream& writeEnvironmentLog(std::ostream& out) override;
    const char* getName() const override;
    std::ostream& diagnostic(std::ostream& out) override;

    // One block of exactly size bytes, filled with 0xFF; empty on failure
    // (also for a size of 0 or less).
    std::shared_ptr<LargeMemoryAllocation> allocateLargeMemoryBuffer(std::int64_t size,
                                                                     const Core::SourceLocation& location);
    // The heap step alone, without the record.
    std::shared_ptr<LargeMemoryAllocation> doAllocateLargeMemoryBuffer(std::int64_t size);
    // The free physical memory now.
    std::int64_t getAvailableMemory();
    // The free physical memory when the factory was built.
    std::uint64_t getHeapAvailableAtConstruction() const noexcept { return heapAvailableAtConstruction_; }

private:
    struct Record {
        std::weak_ptr<LargeMemoryAllocation> allocation;
        Core::SourceLocation location;
    };

    std::uint64_t heapAvailableAtConstruction_;
    std::vector<Record> records_;
};

// Decides how big a buffer to take between a wanted and a minimum size.
class ManagedLargeMemoryAllocationFactory : public Corvane::CorvaneObject {
public:
    explicit ManagedLargeMemoryAllocationFactory(Corvane::CorvaneMgr& manager);
    ~ManagedLargeMemoryAllocationFactory() override;

    const char* getName() const override;

    // At most a third of the memory free when the factory was built, and
    // 8 MiB less than is free now, but never below minimum; halved down to
    // minimum while the heap refuses. Empty when not even minimum could be had.
    // Callers read the size they got from getSize.
    std::shared_ptr<LargeMemoryAllocation> allocateLargeMemoryBuffer(std::int64_t wanted, std::int64_t minimum,
                                                                     const Core::SourceLocation& location);
};

} // namespace Tovra::Hal
