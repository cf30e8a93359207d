// A block of committed, page-aligned read-write memory.
#pragma once

#include <cstddef>

namespace Tovra::Win32 {

class VirtualAllocation {
public:
    // Whole pages; throws XRuntimeGeneric with an ErrorWin32 when the system
    // refuses.
    explicit VirtualAllocation(std::size_t size);
    ~VirtualAllocation();
    VirtualAllocation(const VirtualAllocation&) = delete;
    VirtualAllocation& operator=(const VirtualAllocation&) = delete;

    // Gives the block back; a second call does nothing.
    void release() noexcept;

    // The block's base, null after release.
    void* mAddress;
};

} // namespace Tovra::Win32
