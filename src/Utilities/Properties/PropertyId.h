// Property and serialised-field ids: 32 bits of a salted MD5 digest of the
// identifier's name. The ids are stored in images and property-set records,
// so the salt and the choice of digest bytes must never change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Utilities {

using Md5Digest = std::array<std::uint8_t, 16>;

namespace PropertyIdDetail {

// 88 printable ASCII characters put in front of every name.
inline constexpr char kSalt[] =
    "Tovra property and field identifiers | salted MD5 | fixed text, never change it: 1201-v1";
inline constexpr std::size_t kSaltLength = sizeof(kSalt) - 1;
static_assert(kSaltLength == 88);

constexpr std::uint32_t rotateLeft(std::uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

// MD5 over a byte source: byteAt(i) for 0 <= i < length.
template <typename ByteAt>
constexpr Md5Digest md5(ByteAt byteAt, std::uint64_t length)
{
    constexpr std::uint32_t kSine[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // Message, 0x80, zeros up to 56 mod 64, then the bit length (little-endian).
    const std::uint64_t padded = ((length + 8) / 64 + 1) * 64;
    const std::uint64_t bitLength = length * 8;
    auto paddedByte = [&](std::uint64_t i) -> std::uint8_t {
        if (i < length)
            return byteAt(i);
        if (i == length)
            return 0x80;
        if (i >= padded - 8)
            return static_cast<std::uint8_t>(bitLength >> (8 * (i - (padded - 8))));
        return 0;
    };

    for (std::uint64_t block = 0; block < padded; block += 64) {
        std::uint32_t m[16] = {};
        for (unsigned w = 0; w < 16; ++w) {
            for (unsigned b = 0; b < 4; ++b)
                m[w] |= static_cast<std::uint32_t>(paddedByte(block + w * 4 + b)) << (8 * b);
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (unsigned i = 0; i < 64; ++i) {
            std::uint32_t f = 0;
            unsigned g = 0;
            switch (i / 16) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
            }
            const std::uint32_t next = b + rotateLeft(a + f + kSine[i] + m[g], kShift[i / 16][i % 4]);
            a = d;
            d = c;
            c = b;
            b = next;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }

    Md5Digest digest{};
    for (unsigned i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return digest;
}

} // namespace PropertyIdDetail

// The id of a zero-terminated ASCII name: digest bytes 1, 6, 11 and 12 of
// MD5(salt + name), byte 1 the least significant.
constexpr std::uint32_t computePropertyId(const char* name)
{
    using namespace PropertyIdDetail;
    std::uint64_t nameLength = 0;
    while (name[nameLength] != '\0')
        ++nameLength;
    // Read as one text without building it: a sanitized build cannot build
    // a string in a constant expression.
    const Md5Digest d = md5(
        [name](std::uint64_t i) {
            return static_cast<std::uint8_t>(i < kSaltLength ? kSalt[i] : name[i - kSaltLength]);
        },
        kSaltLength + nameLength);
    return static_cast<std::uint32_t>(d[1]) | static_cast<std::uint32_t>(d[6]) << 8
           | static_cast<std::uint32_t>(d[11]) << 16 | static_cast<std::uint32_t>(d[12]) << 24;
}

} // namespace Tovra::Utilities
