// One tagged value cell: a number, a flag, a text or a byte buffer.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/ABuffer.h"

#include <cstdint>
#include <memory>
#include <string>

class AReadStream;
class AWriteStream;

enum AValueTag : std::int32_t {
    kValueBool = 1,
    kValueInt8 = 2,
    kValueInt16 = 3,
    kValueInt32 = 4,
    kValueInt64 = 5,
    kValueUInt8 = 6,
    kValueUInt16 = 7,
    kValueUInt32 = 8,
    kValueUInt64 = 9,
    kValueFloat = 10,
    kValueDouble = 11,
    kValueText = 12,
    kValueBuffer = 13,
};

class AValue {
public:
    AValue() = default;
    AValue(AValue&&) noexcept = default;
    AValue& operator=(AValue&&) noexcept = default;

    static AValue ofBool(bool value);
    static AValue ofInt8(std::int8_t value);
    static AValue ofInt16(std::int16_t value);
    static AValue ofInt32(std::int32_t value);
    static AValue ofInt64(std::int64_t value);
    static AValue ofUInt8(std::uint8_t value);
    static AValue ofUInt16(std::uint16_t value);
    static AValue ofUInt32(std::uint32_t value);
    static AValue ofUInt64(std::uint64_t value);
    static AValue ofFloat(float value);
    static AValue ofDouble(double value);
    static AValue ofText(std::string text);
    // The cell owns the buffer.
    static AValue ofBuffer(std::unique_ptr<ABuffer> buffer);

    std::int32_t tag() const { return mTag; }
    // The payload's low bytes at the width asked for.
    std::uint64_t bits() const { return mBits; }
    const std::string& text() const { return mText; }
    const ABuffer* buffer() const { return mBuffer.get(); }

    std::uint32_t payloadSize() const;
    std::uint32_t streamSize() const;
    std::uint32_t write(AWriteStream& stream) const;
    std::uint32_t read(AReadStream& stream);
    void appendText(std::string& out) const;

private:
    AValue(std::int32_t tag, std::uint64_t bits) : mTag(tag), mBits(bits) {}

    std::int32_t mTag = 0;
    std::uint64_t mBits = 0;
    std::string mText;
    std::unique_ptr<ABuffer> mBuffer;
};
