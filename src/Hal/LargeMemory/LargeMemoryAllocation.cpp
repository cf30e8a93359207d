#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/Version/Version.h"
#include "Platform/Heap.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ostream>

namespace Tovra::Hal {

namespace {

constexpr const char* kFactoryName = "LargeMemoryAllocationFactory";
constexpr const char* kManagedName = "ManagedLargeMemoryAllocationFactory";
constexpr std::int64_t kReserve = 0x800000;   // 8 MiB left to the system

class LargeMemoryAllocationWin32 : public LargeMemoryAllocation {
public:
    LargeMemoryAllocationWin32(HANDLE heap, std::uint64_t size, void* buffer) : heap_(heap), size_(size), buffer_(buffer)
    {
    }
    ~LargeMemoryAllocationWin32() override
    {
        if (buffer_ != nullptr)
            HeapFree(heap_, 0, buffer_);
    }

    void* getBuffer() override { return buffer_; }
    std::uint64_t getSize() override { return size_; }

private:
    HANDLE heap_;
    std::uint64_t size_;
    void* buffer_;
};

} // namespace

LargeMemoryAllocationFactory::LargeMemoryAllocationFactory(Corvane::CorvaneMgr&)
    : Core::EnvironmentLogProducer(30), heapAvailableAtConstruction_(getFreePhysicalMemoryInBytes())
{
}

LargeMemoryAllocationFactory::~LargeMemoryAllocationFactory()
{
    records_.clear();
}

const char* LargeMemoryAllocationFactory::getName() const
{
    return kFactoryName;
}

std::ostream& LargeMemoryAllocationFactory::writeEnvironmentLog(std::ostream& out)
{
    return diagnostic(out);
}

std::ostream& LargeMemoryAllocationFactory::diagnostic(std::ostream& out)
{
    Core::TraceScope scope(kFactoryName, "diagnostic");
    out << "LargeMemoryAllocationFactory diagnostic...\n";
    out << std::string(42, '=') << "\n";
    out << "\n";
    out << "Heap available at construction: " << heapAvailableAtConstruction_ << "\n";
    out << "Current heap available:         " << getFreePhysicalMemoryInBytes() << "\n";
    out << "Total Memory:                   " << getTotalPhysicalMemoryInBytes() << "\n";
    out << "\nAllocated\n";
    for (const Record& record : records_) {
        if (std::shared_ptr<LargeMemoryAllocation> allocation = record.allocation.lock())
            out << std::setw(12) << allocation->getSize() << std::setw(0) << " " << record.location.toString() << "\n";
    }
    out << "\n";
    return out;
}

std::shared_ptr<LargeMemoryAllocation> LargeMemoryAllocationFactory::doAllocateLargeMemoryBuffer(std::int64_t size)
{
    Core::TraceScope scope(kFactoryName, "doAllocateLargeMemoryBuffer");
    if (size <= 0 || static_cast<std::uint64_t>(size) > SIZE_MAX)
        return {};
    HANDLE heap = GetProcessHeap();
    void* block = HeapAlloc(heap, 0, static_cast<SIZE_T>(size));
    if (block == nullptr)
        return {};
    std::memset(block, 0xFF, static_cast<std::size_t>(size));
    try {
        return std::make_shared<LargeMemoryAllocationWin32>(heap, static_cast<std::uint64_t>(size), block);
    } catch (...) {
        HeapFree(heap, 0, block);
        return {};
    }
}

std::shared_ptr<LargeMemoryAllocation>
LargeMemoryAllocationFactory::allocateLargeMemoryBuffer(std::int64_t size, const Core::SourceLocation& location)
{
    Core::TraceScope scope(kFactoryName, "allocateLargeMemoryBuffer");
    std::shared_ptr<LargeMemoryAllocation> result = doAllocateLargeMemoryBuffer(size);
    if (result) {
        records_.erase(std::remove_if(records_.begin(), records_.end(),
                                      [](const Record& r) { return r.allocation.expired(); }),
                       records_.end());
        records_.push_back(Record{result, location});
    }
    return result;
}

std::int64_t LargeMemoryAllocationFactory::getAvailableMemory()
{
    Core::TraceScope scope(kFactoryName, "getAvailableMemory");
    return static_cast<std::int64_t>(getFreePhysicalMemoryInBytes());
}

ManagedLargeMemoryAllocationFactory::ManagedLargeMemoryAllocationFactory(Corvane::CorvaneMgr&) {}

ManagedLargeMemoryAllocationFactory::~ManagedLargeMemoryAllocationFactory() = default;

const char* ManagedLargeMemoryAllocationFactory::getName() const
{
    return kManagedName;
}

std::shared_ptr<LargeMemoryAllocation> ManagedLargeMemoryAllocationFactory::allocateLargeMemoryBuffer(
    std::int64_t wanted, std::int64_t minimum, const Core::SourceLocation& location)
{
    Core::TraceScope scope(kManagedName, "allocateLargeMemoryBuffer");
    LargeMemoryAllocationFactory* factory =
        Corvane::CorvaneMgr::getStaticHandle().get<LargeMemoryAllocationFactory>();
    if (factory == nullptr)
        return {};

    const std::int64_t third = static_cast<std::int64_t>(factory->getHeapAvailableAtConstruction() / 3);
    if (wanted > third)
        wanted = third;
    const std::int64_t available = factory->getAvailableMemory();
    std::int64_t size = minimum;
    if (available > kReserve) {
        size = std::min(wanted, available - kReserve);
        if (size < minimum)
            size = minimum;
    }
    std::shared_ptr<LargeMemoryAllocation> result = factory->allocateLargeMemoryBuffer(size, location);
    while (!result && size > minimum) {
        size = std::max(size / 2, minimum);
        result = factory->allocateLargeMemoryBuffer(size, location);
    }
    return result;
}

} // namespace Tovra::Hal
