// One buffer of whole aligned blocks over an inner device.
#pragma once

#include "ComplexStream/BinaryStreamImageFileDevice.h"
#include "ComplexStream/ImageFileDevice.h"
#include "Utilities/Streams/AligningBuffer.h"

#include <memory>

namespace Tovra::ComplexStream {

class AlignBufferedImageFileDevice : public ImageFileDevice {
public:
    // alignment 0: the buffer size. chunked: the inner device is given at
    // most one block per transfer.
    AlignBufferedImageFileDevice(ImageFileDeviceRef inner, std::uint64_t bufferSize, bool chunked,
                                 std::uint64_t alignment);
    ~AlignBufferedImageFileDevice() override;

    // Gives up the buffer for a new one; the position stays.
    void resize(std::uint64_t bufferSize, std::uint64_t alignment);
    std::uint64_t getBufferSize() const noexcept { return bufferSize_; }
    std::uint64_t getAlignment() const noexcept { return alignment_; }

    std::uint64_t read(void* buffer, std::uint64_t length, bool partial, bool endAllowed) override;
    std::uint64_t write(const void* buffer, std::uint64_t length, bool partial, bool noThrow) override;
    void setPosition(std::uint64_t position) override;
    std::uint64_t getPosition() override;
    std::uint64_t getLength() override;
    void close() override;
    std::uint64_t closeWithDataPassBack(std::uint64_t length, SharedBytes& buffer) override;

private:
    struct Memory;
    void allocate(std::uint64_t bufferSize, std::uint64_t alignment);

    ImageFileDeviceRef inner_;
    BinaryStreamImageFileDevice adapter_;
    std::unique_ptr<Memory> memory_;
    std::unique_ptr<Utilities::AligningBuffer> aligning_;
    std::uint8_t* buffer_ = nullptr;
    std::uint64_t bufferSize_ = 0;
    std::uint64_t alignment_ = 0;
    bool chunked_;
};

} // namespace Tovra::ComplexStream
