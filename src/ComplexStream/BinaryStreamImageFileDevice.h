// A BinaryStream over an image-file device (not owned).
#pragma once

#include "ComplexStream/ImageFileDevice.h"
#include "Utilities/Properties/BinaryStream.h"

namespace Tovra::ComplexStream {

// Keeps no position of its own: a seek here moves the device itself, and a seek on the device
// moves this stream. The device must outlive this object.
class BinaryStreamImageFileDevice : public Utilities::BinaryStream {
public:
    explicit BinaryStreamImageFileDevice(ImageFileDevice& device) noexcept : device_(device) {}
    ~BinaryStreamImageFileDevice() override;

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    void setPosition(std::int64_t offset) override;
    void seekFromCurrent(std::int64_t delta) override;
    void seekFromEnd(std::int64_t delta) override;
    std::int64_t getPosition() override;
    std::int64_t getLength() override;
    // Nothing is buffered here, so there is nothing to write out; the call does not reach the
    // device.
    void flush() override {}

private:
    ImageFileDevice& device_;
};

} // namespace Tovra::ComplexStream
