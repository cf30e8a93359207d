// Blocks of conventional memory (memory with a real-mode segment:offset
// address) and the factory that makes them for the platform.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra::Hal {

class ConvMemoryAllocation {
public:
    ConvMemoryAllocation() = default;
    ConvMemoryAllocation(const ConvMemoryAllocation&) = delete;
    ConvMemoryAllocation& operator=(const ConvMemoryAllocation&) = delete;
    // Frees the block if one is held.
    virtual ~ConvMemoryAllocation();

    // Obtains a block of size bytes; an empty payload on success.
    virtual std::shared_ptr<Core::GenericError> allocate(std::uint64_t size) = 0;
    // Releases the block; the buffer address becomes null.
    virtual void free() = 0;
    virtual const void* getBuffer() const = 0;
    virtual void* getBuffer() = 0;
    virtual std::uint64_t getSize() const = 0;
    virtual std::uint16_t getSegment() const = 0;
    virtual std::uint16_t getOffset() const = 0;
    virtual std::uint64_t getAvailableSize() const = 0;
};

// Windows has no conventional memory of its own: the blocks are heap blocks.
class ConvMemoryAllocationNone : public ConvMemoryAllocation {
public:
    ConvMemoryAllocationNone() = default;
    ~ConvMemoryAllocationNone() override;

    // Heap exhaustion is the allocator's exception, never a payload.
    std::shared_ptr<Core::GenericError> allocate(std::uint64_t size) override;
    void free() override;
    const void* getBuffer() const override { return buffer_; }
    void* getBuffer() override { return buffer_; }
    std::uint64_t getSize() const override { return size_; }
    // Bits 16 to 31 and 0 to 15 of the buffer address.
    std::uint16_t getSegment() const override;
    std::uint16_t getOffset() const override;
    std::uint64_t getAvailableSize() const override { return 0; }

private:
    std::uint8_t* buffer_ = nullptr;
    std::uint64_t size_ = 0;
};

class ConvMemoryAllocationFactory {
public:
    ConvMemoryAllocationFactory() = default;
    ConvMemoryAllocationFactory(const ConvMemoryAllocationFactory&) = delete;
    ConvMemoryAllocationFactory& operator=(const ConvMemoryAllocationFactory&) = delete;
    virtual ~ConvMemoryAllocationFactory();

    // A new, empty allocation owned by the caller.
    virtual ConvMemoryAllocation* createAllocation() = 0;

    // Exit clean-up: deletes the process-wide factory and clears its pointer.
    static void destroy();
};

class ConvMemoryAllocationFactoryNone : public ConvMemoryAllocationFactory {
public:
    // Registers destroy with the exit manager.
    ConvMemoryAllocationFactoryNone();
    ~ConvMemoryAllocationFactoryNone() override;

    ConvMemoryAllocation* createAllocation() override;
};

// The process-wide factory, made on first use.
ConvMemoryAllocationFactory* getConvMemoryAllocationFactory();

} // namespace Tovra::Hal
