// Byte streams through which buffers, values and error records travel.
#pragma once

#include <cstdint>
#include <vector>

class AReadStream {
public:
    virtual ~AReadStream() = default;
    // Reads up to count bytes; gives the number read.
    virtual std::uint32_t read(void* data, std::uint32_t count) = 0;
};

class AWriteStream {
public:
    virtual ~AWriteStream() = default;
    // Writes count bytes; gives the number written.
    virtual std::uint32_t write(const void* data, std::uint32_t count) = 0;
};

// A stream over bytes in memory: writes append, reads take from the front.
class AMemoryStream : public AReadStream, public AWriteStream {
public:
    AMemoryStream() = default;
    explicit AMemoryStream(std::vector<std::uint8_t> bytes) : mBytes(std::move(bytes)) {}

    std::uint32_t read(void* data, std::uint32_t count) override;
    std::uint32_t write(const void* data, std::uint32_t count) override;

    const std::vector<std::uint8_t>& bytes() const { return mBytes; }
    std::size_t remaining() const { return mBytes.size() - mPosition; }

private:
    std::vector<std::uint8_t> mBytes;
    std::size_t mPosition = 0;
};

// Reads exactly count bytes or throws error 4 (data could not be deserialized).
void readExactly(AReadStream& stream, void* data, std::uint32_t count);
