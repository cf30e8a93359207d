#include "Utilities/Codecs/LengthEncoding.h"

#include "Core/Trace.h"

namespace Tovra::Utilities {

namespace {

const char* const kRunClassName = "RunLengthEncoding";
const char* const kContiguousClassName = "ContiguousLengthEncoding";

constexpr unsigned kMaxValueBytes = 8;

// Index of the most significant byte of v that differs from `filler`, 0 when none does.
unsigned topByteIndex(std::uint64_t v, std::uint8_t filler)
{
    for (unsigned k = kMaxValueBytes; k-- > 0;) {
        if (static_cast<std::uint8_t>(v >> (8 * k)) != filler)
            return k;
    }
    return 0;
}

bool topBitSet(std::uint64_t v, unsigned byteIndex)
{
    return ((v >> (8 * byteIndex)) & 0x80u) != 0;
}

std::uint64_t readLittleEndian(const std::uint8_t* bytes, unsigned count, bool signExtend)
{
    std::uint64_t value = 0;
    if (signExtend && count > 0 && (bytes[count - 1] & 0x80u) != 0)
        value = ~std::uint64_t(0);
    for (unsigned i = 0; i < count; ++i) {
        value &= ~(std::uint64_t(0xFF) << (8 * i));
        value |= std::uint64_t(bytes[i]) << (8 * i);
    }
    return value;
}

void writeLittleEndian(std::uint8_t*& cursor, std::uint64_t value, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        *cursor++ = i < kMaxValueBytes ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
}

} // namespace

LengthEncoding::~LengthEncoding() = default;

// --- RunLengthEncoding -------------------------------------------------------

RunLengthEncoding::RunLengthEncoding()
    : offset_(0), length_(0), sparse_(false)
{
    Core::TraceScope scope(kRunClassName, "Constructor def");
}

RunLengthEncoding::RunLengthEncoding(std::int64_t offset, std::uint64_t length)
    : offset_(offset), length_(length), sparse_(false)
{
    Core::TraceScope scope(kRunClassName, "Constructor");
}

RunLengthEncoding::~RunLengthEncoding()
{
    Core::TraceScope scope(kRunClassName, "Destructor");
}

unsigned RunLengthEncoding::countBytes(std::uint64_t value)
{
    const unsigned k = topByteIndex(value, 0x00);
    return topBitSet(value, k) ? k + 2 : k + 1;
}

unsigned RunLengthEncoding::countSignedBytes(std::int64_t value)
{
    if (value >= 0)
        return countBytes(static_cast<std::uint64_t>(value));
    const std::uint64_t bits = static_cast<std::uint64_t>(value);
    const unsigned k = topByteIndex(bits, 0xFF);
    return topBitSet(bits, k) ? k + 1 : k + 2;
}

bool RunLengthEncoding::decode(const std::uint8_t*& cursor, std::uint16_t available)
{
    Core::TraceScope scope(kRunClassName, "decode");
    if (available == 0)
        return false;
    const std::uint8_t header = *cursor;
    const unsigned lengthBytes = header & 0x0Fu;
    const unsigned offsetBytes = header >> 4;
    if (lengthBytes + offsetBytes + 1 > available)
        return false;
    length_ = 0;
    offset_ = 0;
    sparse_ = offsetBytes == 0;
    if (lengthBytes > kMaxValueBytes || offsetBytes > kMaxValueBytes)
        return false;

    const std::uint8_t* data = cursor + 1;
    const std::uint64_t length = readLittleEndian(data, lengthBytes, true);
    // Lengths are stored with a clear top bit; zero and negative ones are damage.
    if (static_cast<std::int64_t>(length) <= 0)
        return false;
    data += lengthBytes;
    const std::uint64_t offset = readLittleEndian(data, offsetBytes, true);
    data += offsetBytes;

    length_ = length;
    offset_ = static_cast<std::int64_t>(offset);
    cursor = data;
    return true;
}

bool RunLengthEncoding::encode(std::uint8_t*& cursor, std::uint16_t available)
{
    Core::TraceScope scope(kRunClassName, "encode");
    if (available == 0)
        return false;
    // A pair the decoder would refuse is not written.
    if (length_ == 0 || static_cast<std::int64_t>(length_) < 0)
        return false;
    const unsigned offsetBytes = sparse_ ? 0 : countSignedBytes(offset_);
    const unsigned lengthBytes = countBytes(length_);
    if (lengthBytes + offsetBytes + 1 > available)
        return false;
    *cursor++ = static_cast<std::uint8_t>(lengthBytes | (offsetBytes << 4));
    writeLittleEndian(cursor, length_, lengthBytes);
    writeLittleEndian(cursor, static_cast<std::uint64_t>(offset_), offsetBytes);
    return true;
}

std::uint32_t RunLengthEncoding::getEncodedLength()
{
    Core::TraceScope scope(kRunClassName, "getEncodedLength");
    return 1 + countBytes(length_) + (sparse_ ? 0 : countSignedBytes(offset_));
}

// --- ContiguousLengthEncoding ------------------------------------------------

ContiguousLengthEncoding::ContiguousLengthEncoding()
    : first_(0), second_(0), secondAbsent_(false)
{
    Core::TraceScope scope(kContiguousClassName, "Constructor def");
}

ContiguousLengthEncoding::ContiguousLengthEncoding(std::uint64_t first, std::uint64_t second)
    : first_(first), second_(second), secondAbsent_(false)
{
    Core::TraceScope scope(kContiguousClassName, "Constructor");
}

ContiguousLengthEncoding::~ContiguousLengthEncoding()
{
    Core::TraceScope scope(kContiguousClassName, "Destructor");
}

bool ContiguousLengthEncoding::decode(const std::uint8_t*& cursor, std::uint16_t available)
{
    Core::TraceScope scope(kContiguousClassName, "decode");
    if (available == 0)
        return false;
    const std::uint8_t header = *cursor;
    const unsigned firstBytes = header >> 4;
    const unsigned secondBytes = header & 0x0Fu;
    if (firstBytes + secondBytes + 1 > available)
        return false;
    first_ = 0;
    second_ = 0;
    secondAbsent_ = secondBytes == 0;
    if (firstBytes > kMaxValueBytes || secondBytes > kMaxValueBytes)
        return false;
    const std::uint8_t* data = cursor + 1;
    first_ = readLittleEndian(data, firstBytes, false);
    data += firstBytes;
    second_ = readLittleEndian(data, secondBytes, false);
    data += secondBytes;
    cursor = data;
    return true;
}

bool ContiguousLengthEncoding::encode(std::uint8_t*& cursor, std::uint16_t available)
{
    Core::TraceScope scope(kContiguousClassName, "encode");
    if (available == 0)
        return false;
    const unsigned firstBytes = RunLengthEncoding::countBytes(first_);
    const unsigned secondBytes = secondAbsent_ ? 0 : RunLengthEncoding::countBytes(second_);
    // A value from 2^63 up needs 9 bytes, which no decoder accepts.
    if (firstBytes > kMaxValueBytes || secondBytes > kMaxValueBytes)
        return false;
    if (firstBytes + secondBytes + 1 > available)
        return false;
    *cursor++ = static_cast<std::uint8_t>(secondBytes | (firstBytes << 4));
    writeLittleEndian(cursor, first_, firstBytes);
    writeLittleEndian(cursor, second_, secondBytes);
    return true;
}

std::uint32_t ContiguousLengthEncoding::getEncodedLength()
{
    Core::TraceScope scope(kContiguousClassName, "getEncodedLength");
    return 1 + RunLengthEncoding::countBytes(first_) +
           (secondAbsent_ ? 0 : RunLengthEncoding::countBytes(second_));
}

} // namespace Tovra::Utilities
