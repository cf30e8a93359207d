#include "Filesystem/AltFilesystem/imglib/common/AValue.h"

#include "Filesystem/AltFilesystem/imglib/common/AStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

template <typename T>
std::uint64_t bitsOf(T value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}

template <typename T>
T valueOf(std::uint64_t bits)
{
    T value{};
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

void appendFormat(std::string& out, const char* format, auto... args)
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, args...);
    if (n > 0) {
        out.append(text, static_cast<std::size_t>(std::min<int>(n, sizeof text - 1)));
    }
}

} // namespace

AValue AValue::ofBool(bool value)
{
    return AValue(kValueBool, value ? 1 : 0);
}
AValue AValue::ofInt8(std::int8_t value)
{
    return AValue(kValueInt8, bitsOf(value));
}
AValue AValue::ofInt16(std::int16_t value)
{
    return AValue(kValueInt16, bitsOf(value));
}
AValue AValue::ofInt32(std::int32_t value)
{
    return AValue(kValueInt32, bitsOf(value));
}
AValue AValue::ofInt64(std::int64_t value)
{
    return AValue(kValueInt64, bitsOf(value));
}
AValue AValue::ofUInt8(std::uint8_t value)
{
    return AValue(kValueUInt8, value);
}
AValue AValue::ofUInt16(std::uint16_t value)
{
    return AValue(kValueUInt16, value);
}
AValue AValue::ofUInt32(std::uint32_t value)
{
    return AValue(kValueUInt32, value);
}
AValue AValue::ofUInt64(std::uint64_t value)
{
    return AValue(kValueUInt64, value);
}
AValue AValue::ofFloat(float value)
{
    return AValue(kValueFloat, bitsOf(value));
}
AValue AValue::ofDouble(double value)
{
    return AValue(kValueDouble, bitsOf(value));
}

AValue AValue::ofText(std::string text)
{
    AValue value(kValueText, 0);
    value.mText = std::move(text);
    return value;
}

AValue AValue::ofBuffer(std::unique_ptr<ABuffer> buffer)
{
    AValue value(kValueBuffer, 0);
    value.mBuffer = buffer ? std::move(buffer) : std::make_unique<ABuffer>(0u);
    return value;
}

std::uint32_t AValue::payloadSize() const
{
    switch (mTag) {
    case kValueBool:
    case kValueInt8:
    case kValueUInt8:
        return 1;
    case kValueInt16:
    case kValueUInt16:
        return 2;
    case kValueInt32:
    case kValueUInt32:
    case kValueFloat:
        return 4;
    case kValueInt64:
    case kValueUInt64:
    case kValueDouble:
        return 8;
    case kValueText:
        return static_cast<std::uint32_t>(mText.size());
    case kValueBuffer:
        return mBuffer->size();
    default:
        return 0;
    }
}

std::uint32_t AValue::streamSize() const
{
    if (mTag == kValueText || mTag == kValueBuffer) {
        return payloadSize() + 5;
    }
    return payloadSize() + 1;
}

std::uint32_t AValue::write(AWriteStream& stream) const
{
    const auto tag = static_cast<std::uint8_t>(mTag);
    std::uint32_t written = stream.write(&tag, 1);
    if (mTag == kValueText) {
        const auto length = static_cast<std::uint32_t>(mText.size());
        written += stream.write(&length, 4);
        if (length != 0) {
            written += stream.write(mText.data(), length);
        }
    } else if (mTag == kValueBuffer) {
        written += mBuffer->writeTo(stream);
    } else if (const std::uint32_t size = payloadSize(); size != 0) {
        written += stream.write(&mBits, size);
    }
    return written;
}

std::uint32_t AValue::read(AReadStream& stream)
{
    std::uint8_t tag = 0;
    readExactly(stream, &tag, 1);
    mText.clear();
    mBuffer.reset();
    mBits = 0;
    mTag = tag;
    std::uint32_t count = 1;
    if (mTag == kValueText) {
        std::uint32_t length = 0;
        readExactly(stream, &length, 4);
        // Read in pieces so that a damaged length claims no memory the
        // stream cannot fill.
        char piece[4096];
        for (std::uint32_t have = 0; have < length;) {
            const std::uint32_t n = std::min<std::uint32_t>(length - have, sizeof piece);
            readExactly(stream, piece, n);
            mText.append(piece, n);
            have += n;
        }
        count += 4 + length;
    } else if (mTag == kValueBuffer) {
        std::uint32_t bytes = 0;
        mBuffer = std::make_unique<ABuffer>(stream, &bytes);
        count += bytes;
    } else if (const std::uint32_t size = payloadSize(); size != 0) {
        readExactly(stream, &mBits, size);
        count += size;
    }
    return count;
}

void AValue::appendText(std::string& out) const
{
    switch (mTag) {
    case kValueBool:
        out += (mBits & 0xFF) != 0 ? "true" : "false";
        break;
    case kValueInt8: {
        const std::int32_t v = valueOf<std::int8_t>(mBits);
        appendFormat(out, "%d (0x%x)", v, static_cast<std::uint32_t>(v));
        break;
    }
    case kValueInt16: {
        const std::int32_t v = valueOf<std::int16_t>(mBits);
        appendFormat(out, "%d (0x%x)", v, static_cast<std::uint32_t>(v));
        break;
    }
    case kValueInt32:
    case kValueUInt32: {
        const auto u = static_cast<std::uint32_t>(mBits);
        appendFormat(out, "%d (0x%x)", static_cast<std::int32_t>(u), u);
        break;
    }
    case kValueInt64:
    case kValueUInt64:
        appendFormat(out, "%llu (0x%llx)", static_cast<unsigned long long>(mBits),
                     static_cast<unsigned long long>(mBits));
        break;
    case kValueUInt8:
    case kValueUInt16: {
        const auto u = static_cast<std::uint32_t>(mTag == kValueUInt8 ? (mBits & 0xFF) : (mBits & 0xFFFF));
        appendFormat(out, "%d (0x%x)", static_cast<std::int32_t>(u), u);
        break;
    }
    case kValueFloat:
        appendFormat(out, "%.1f", static_cast<double>(valueOf<float>(mBits)));
        break;
    case kValueDouble:
        appendFormat(out, "%.1g", valueOf<double>(mBits));
        break;
    case kValueText:
        out += mText;
        break;
    case kValueBuffer: {
        const std::uint32_t size = mBuffer->size();
        appendFormat(out, "%d (0x%x)", static_cast<std::int32_t>(size), size);
        out += " bytes:";
        for (std::uint32_t i = 0; i < size; ++i) {
            if (i % 16 == 0) {
                appendFormat(out, "\n %04x:", i);
            }
            appendFormat(out, " %02x", static_cast<unsigned>(mBuffer->data()[i]));
        }
        break;
    }
    default:
        break;
    }
}
