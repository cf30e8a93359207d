#include "Hal/ConvMemory/ConvMemoryPool.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/ConvMemory/ConvMemoryAllocation.h"

#include <iomanip>
#include <ostream>

namespace Tovra::Hal {

namespace {

const char* const kClassName = "ConvMemoryPool";

} // namespace

XConventionalMemoryAllocationError::XConventionalMemoryAllocationError(
    const Core::SourceLocation& location, std::uint64_t requestedSize,
    const std::shared_ptr<Core::GenericError>& error)
    : XRuntime(location, error), requestedSize_(requestedSize)
{
}

XConventionalMemoryAllocationError::~XConventionalMemoryAllocationError() = default;

std::ostream& XConventionalMemoryAllocationError::describe(std::ostream& out) const
{
    out << "Failed to allocate " << requestedSize_ << " bytes of conventional memory\n";
    Core::writeGenericError(out, getError());
    return TracedException::describe(out);
}

Core::GeneralException* XConventionalMemoryAllocationError::clone() const
{
    return new XConventionalMemoryAllocationError(*this);
}

ConvMemoryPool::ConvMemoryPool() : ConvMemoryPool(*getConvMemoryAllocationFactory()) {}

ConvMemoryPool::ConvMemoryPool(ConvMemoryAllocationFactory& factory) : factory_(factory)
{
    Core::TraceScope scope(kClassName, "constructor");
}

ConvMemoryPool::~ConvMemoryPool()
{
    Core::TraceScope scope(kClassName, "destructor");
}

const char* ConvMemoryPool::getName() const
{
    return "ConvMemoryPool";
}

std::shared_ptr<ConvMemoryAllocation> ConvMemoryPool::allocate(std::uint64_t size,
                                                              const Core::SourceLocation& location)
{
    Core::TraceScope scope(kClassName, "allocate");
    for (Entry& entry : entries_) {
        if (entry.isFree() && entry.size >= size) {
            entry.lastUsedAt = location;
            return entry.allocation;
        }
    }

    std::shared_ptr<ConvMemoryAllocation> allocation(factory_.createAllocation());
    std::shared_ptr<Core::GenericError> error = allocation->allocate(size);
    if (error) {
        purge();
        error = allocation->allocate(size);
        if (error) {
            throw XConventionalMemoryAllocationError(location, size, error);
        }
    }
    entries_.push_back(Entry{allocation, allocation->getSize(), location, location});
    return allocation;
}

void ConvMemoryPool::purge()
{
    Core::TraceScope scope(kClassName, "purge");
    std::erase_if(entries_, [](const Entry& entry) { return entry.isFree(); });
}

std::ostream& ConvMemoryPool::diagnostic(std::ostream& out)
{
    Core::TraceScope scope(kClassName, "diagnostic");
    out << "Allocated\n";
    for (const Entry& entry : entries_) {
        if (!entry.isFree()) {
            out << std::setw(7) << entry.size << ' ' << entry.lastUsedAt.toString() << '\n';
        }
    }
    out << "Free\n";
    for (const Entry& entry : entries_) {
        if (entry.isFree()) {
            out << std::setw(7) << entry.size << ' ' << entry.createdAt.toString() << '\n';
        }
    }
    out << '\n';
    return out;
}

std::shared_ptr<ConvMemoryAllocation> allocateConvMemory(std::uint64_t size, const Core::SourceLocation& location)
{
    ConvMemoryPool* pool = Corvane::CorvaneMgr::getStaticHandle().get<ConvMemoryPool>();
    if (pool == nullptr) {
        return {};
    }
    return pool->allocate(size, location);
}

void* getConvMemoryBuffer(const std::shared_ptr<ConvMemoryAllocation>& allocation)
{
    return allocation->getBuffer();
}

} // namespace Tovra::Hal
