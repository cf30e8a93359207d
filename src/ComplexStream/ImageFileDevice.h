// One image file between the image writer and reader and the file on a
// volume. Devices are stacked: a file device at the bottom, a buffering
// device on top.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::ComplexStream {

using SharedBytes = std::shared_ptr<std::vector<std::uint8_t>>;

class ImageFileDevice {
public:
    virtual ~ImageFileDevice();
    // partial: return once some bytes were read; endAllowed: a short read
    // at the end of the file is no error.
    virtual std::uint64_t read(void* buffer, std::uint64_t length, bool partial, bool endAllowed) = 0;
    // partial: return after the first piece was taken; noThrow: a failed
    // write answers 0 instead of throwing.
    virtual std::uint64_t write(const void* buffer, std::uint64_t length, bool partial, bool noThrow) = 0;
    // Empty when the device has no asynchronous transfers.
    virtual std::shared_ptr<Utilities::AsyncIo> asyncRead(std::uint64_t position, std::uint64_t length,
                                                          void* buffer);
    virtual std::shared_ptr<Utilities::AsyncIo> asyncWrite(std::uint64_t position, std::uint64_t length,
                                                           const void* buffer);
    virtual void setPosition(std::uint64_t position) = 0;
    virtual std::uint64_t getPosition() = 0;
    virtual std::uint64_t getLength() = 0;
    virtual void close() = 0;
    // Closes the file at length and hands back in buffer the bytes that were
    // accepted but not stored; returns their count.
    virtual std::uint64_t closeWithDataPassBack(std::uint64_t length, SharedBytes& buffer) = 0;
};

using ImageFileDeviceRef = std::shared_ptr<ImageFileDevice>;

} // namespace Tovra::ComplexStream
