// How the owner of a buffered device is asked to resize its buffer.
#pragma once

#include <cstdint>

namespace Tovra::ComplexStream::BufferAdjustingImageFileDevice {

class BufferAdjuster {
public:
    virtual ~BufferAdjuster() = default;
    virtual void adjustBufferSize(std::uint64_t size) = 0;
    virtual void finaliseBufferSize(std::uint64_t size) = 0;
};

} // namespace Tovra::ComplexStream::BufferAdjustingImageFileDevice
