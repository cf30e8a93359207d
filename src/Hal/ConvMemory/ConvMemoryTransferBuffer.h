// Lets a caller's buffer take part in a real-mode transfer, through a pooled
// bounce block when the buffer's real-mode address is not suitable.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <memory>

namespace Tovra::Hal {

class ConvMemoryAllocation;

// Platform hooks. On Windows every buffer counts as reachable; its real-mode
// address is taken from the bits of the pointer, as ConvMemoryAllocationNone
// does for its blocks.
bool isRealModeReachable(const void* buffer) noexcept;
void toRealModeAddress(const void* buffer, std::uint16_t& segment, std::uint16_t& offset) noexcept;

class ConvMemoryTransferBuffer {
public:
    // A writable caller buffer: data may go both ways.
    ConvMemoryTransferBuffer(void* buffer, std::uint64_t size, const Core::SourceLocation& location,
                             std::uint32_t alignment);
    // A read-only caller buffer: data only goes to the device.
    ConvMemoryTransferBuffer(const void* buffer, std::uint64_t size, const Core::SourceLocation& location,
                             std::uint32_t alignment);
    ConvMemoryTransferBuffer(const ConvMemoryTransferBuffer&) = delete;
    ConvMemoryTransferBuffer& operator=(const ConvMemoryTransferBuffer&) = delete;
    ~ConvMemoryTransferBuffer();

    // Caller buffer to bounce block, before a write to the device.
    void copyFromCaller(std::uint64_t count);
    // Bounce block to caller buffer, after a read; nothing for a read-only buffer.
    void copyToCaller(std::uint64_t count);

    bool usesBounceBlock() const noexcept { return usesBounce_; }
    std::uint16_t getSegment() const noexcept { return segment_; }
    std::uint16_t getOffset() const noexcept { return offset_; }
    const std::shared_ptr<ConvMemoryAllocation>& getBounceBlock() const noexcept { return bounce_; }

private:
    void setUp(std::uint64_t size, const Core::SourceLocation& location, std::uint32_t alignment);

    const void* source_;
    void* destination_;
    bool usesBounce_ = false;
    std::shared_ptr<ConvMemoryAllocation> bounce_;
    std::uint16_t segment_ = 0;
    std::uint16_t offset_ = 0;
};

} // namespace Tovra::Hal
