#include "Hal/ConvMemory/ConvMemoryTransferBuffer.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/ConvMemory/ConvMemoryAllocation.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Hal {

namespace {

const char* const kClassName = "ConvMemoryTransferBuffer";

} // namespace

bool isRealModeReachable(const void* /*buffer*/) noexcept
{
    return true;
}

void toRealModeAddress(const void* buffer, std::uint16_t& segment, std::uint16_t& offset) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    segment = static_cast<std::uint16_t>(address >> 16);
    offset = static_cast<std::uint16_t>(address);
}

ConvMemoryTransferBuffer::ConvMemoryTransferBuffer(void* buffer, std::uint64_t size,
                                                   const Core::SourceLocation& location, std::uint32_t alignment)
    : source_(buffer), destination_(buffer)
{
    Core::TraceScope scope(kClassName, "constructor");
    setUp(size, location, alignment);
}

ConvMemoryTransferBuffer::ConvMemoryTransferBuffer(const void* buffer, std::uint64_t size,
                                                   const Core::SourceLocation& location, std::uint32_t alignment)
    : source_(buffer), destination_(nullptr)
{
    Core::TraceScope scope(kClassName, "constructor");
    setUp(size, location, alignment);
}

ConvMemoryTransferBuffer::~ConvMemoryTransferBuffer() = default;

void ConvMemoryTransferBuffer::setUp(std::uint64_t size, const Core::SourceLocation& location,
                                     std::uint32_t alignment)
{
    if (isRealModeReachable(source_)) {
        toRealModeAddress(source_, segment_, offset_);
        usesBounce_ = alignment > 1 && offset_ % alignment != 0;
    } else {
        usesBounce_ = true;
    }
    if (usesBounce_) {
        ConvMemoryPool* pool = Corvane::CorvaneMgr::getStaticHandle().get<ConvMemoryPool>();
        if (pool == nullptr) {
            throw XConventionalMemoryAllocationError(location, size, {});
        }
        bounce_ = pool->allocate(size, location);
        segment_ = bounce_->getSegment();
        offset_ = bounce_->getOffset();
    }
}

void ConvMemoryTransferBuffer::copyFromCaller(std::uint64_t count)
{
    Core::TraceScope scope(kClassName, "copyFromCaller");
    if (!bounce_ || source_ == nullptr) {
        return;
    }
    const std::uint64_t n = std::min(count, bounce_->getSize());
    std::memcpy(bounce_->getBuffer(), source_, static_cast<std::size_t>(n));
}

void ConvMemoryTransferBuffer::copyToCaller(std::uint64_t count)
{
    Core::TraceScope scope(kClassName, "copyToCaller");
    if (!bounce_ || destination_ == nullptr) {
        return;
    }
    const std::uint64_t n = std::min(count, bounce_->getSize());
    std::memcpy(destination_, bounce_->getBuffer(), static_cast<std::size_t>(n));
}

} // namespace Tovra::Hal
