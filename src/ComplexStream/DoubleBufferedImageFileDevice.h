// Overlapped reads and writes through several buffers: reads run ahead of
// the caller, writes behind it, each buffer reused only after its transfer
// has completed.
#pragma once

#include "ComplexStream/ImageFileDevice.h"

#include <memory>
#include <vector>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra::Hal {
class LargeMemoryAllocation;
}

namespace Tovra::ComplexStream {

class DoubleBufferedImageFileDevice : public ImageFileDevice {
public:
    // Sized from a memory block lent by the disk cache (held for the
    // device's life) and a preferred buffer size.
    DoubleBufferedImageFileDevice(ImageFileDeviceRef inner, std::shared_ptr<Hal::LargeMemoryAllocation> lent,
                                  std::uint64_t preferredSize);
    DoubleBufferedImageFileDevice(ImageFileDeviceRef inner, std::uint64_t bufferSize, std::size_t slotCount);
    ~DoubleBufferedImageFileDevice() override;

    // The sizing of the first constructor for a lent block of lentBytes.
    static void chooseSlots(std::uint64_t lentBytes, std::uint64_t preferredSize, std::uint64_t& bufferSize,
                            std::size_t& slotCount);

    std::uint64_t read(void* buffer, std::uint64_t length, bool partial, bool endAllowed) override;
    std::uint64_t write(const void* buffer, std::uint64_t length, bool partial, bool noThrow) override;
    void setPosition(std::uint64_t position) override;
    std::uint64_t getPosition() override { return position_; }
    std::uint64_t getLength() override { return length_; }
    void close() override;
    // The bytes given to writes that the file did not take come back after
    // those of the inner device; the length argument is not used.
    std::uint64_t closeWithDataPassBack(std::uint64_t length, SharedBytes& buffer) override;

    std::uint64_t getBufferSize() const noexcept { return bufferSize_; }
    std::size_t getSlotCount() const noexcept { return slots_.size(); }

private:
    enum SlotState { Free = 0, ReadOutstanding, WriteOutstanding, ReadCompleted, WriteCompleted, ReadAllTaken };
    enum class Mode { Idle, Reading, Writing };
    struct Slot {
        std::unique_ptr<std::uint8_t[]> buffer;
        std::uint64_t filled = 0;
        std::uint64_t done = 0;
        SlotState state = Free;
        std::shared_ptr<Utilities::AsyncIo> request;
        std::shared_ptr<Core::GenericError> error;
    };

    void init(std::size_t slotCount);
    void enterReading();
    void enterWriting();
    void issueRead();
    void issueWrite(Slot& slot);
    // Waits for the slot's request; the bytes moved.
    std::uint64_t waitFor(Slot& slot);
    void finishWrites();
    void finishReads();
    void stop();

    ImageFileDeviceRef inner_;
    std::shared_ptr<Hal::LargeMemoryAllocation> lent_;
    std::vector<Slot> slots_;
    std::uint64_t bufferSize_ = 0;
    std::size_t current_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t nextTransfer_ = 0;
    std::uint64_t length_ = 0;
    Mode mode_ = Mode::Idle;
};

} // namespace Tovra::ComplexStream
