#include "tovra/src/core/format/ImageCodec/StreamCrc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOVRA_STREAM_CRC_CLMUL 1
#endif

namespace Tovra {

namespace {

// Below this the table of zlib costs less than setting up the folds.
constexpr std::size_t kFoldMinimum = 256;

std::uint32_t tableCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n)
{
    while (n > 0) {
        const auto step = static_cast<uInt>(n > 0x40000000u ? 0x40000000u : n);
        crc = static_cast<std::uint32_t>(::crc32(crc, bytes, step));
        bytes += step;
        n -= step;
    }
    return crc;
}

#ifdef TOVRA_STREAM_CRC_CLMUL

#define TOVRA_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

TOVRA_CLMUL_TARGET inline __m128i clmulLoad(const std::uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The lane times the two halves of k, added to next.
TOVRA_CLMUL_TARGET inline __m128i clmulFold(__m128i lane, __m128i k, __m128i next)
{
    const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// The reflected register (not complemented) over n bytes, n a multiple of
// 16 and at least 64: four lanes of 128 bits folded 64 bytes a step, then
// into one lane, 16 bytes a step, reduced to 32 bits by Barrett's method.
// The constants are x^k mod P for the reflected polynomial 0x1DB710641.
TOVRA_CLMUL_TARGET std::uint32_t foldCrc(std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_xor_si128(clmulLoad(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = clmulLoad(p + 16);
    __m128i x3 = clmulLoad(p + 32);
    __m128i x4 = clmulLoad(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x1 = clmulFold(x1, k1k2, clmulLoad(p));
        x2 = clmulFold(x2, k1k2, clmulLoad(p + 16));
        x3 = clmulFold(x3, k1k2, clmulLoad(p + 32));
        x4 = clmulFold(x4, k1k2, clmulLoad(p + 48));
        p += 64;
        n -= 64;
    }
    x1 = clmulFold(x1, k3k4, x2);
    x1 = clmulFold(x1, k3k4, x3);
    x1 = clmulFold(x1, k3k4, x4);
    while (n >= 16) {
        x1 = clmulFold(x1, k3k4, clmulLoad(p));
        p += 16;
        n -= 16;
    }
    // 128 bits to 64.
    __m128i x2b = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2b);
    // Barrett reduction to 32 bits.
    __m128i t = _mm_and_si128(x1, low32);
    t = _mm_clmulepi64_si128(t, barrett, 0x10);
    t = _mm_and_si128(t, low32);
    t = _mm_clmulepi64_si128(t, barrett, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool canFold()
{
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#undef TOVRA_CLMUL_TARGET

#endif

} // namespace

std::uint32_t streamCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n)
{
#ifdef TOVRA_STREAM_CRC_CLMUL
    if (n >= kFoldMinimum && canFold()) {
        const std::size_t folded = n & ~static_cast<std::size_t>(15);
        crc = ~foldCrc(~crc, bytes, folded);
        bytes += folded;
        n -= folded;
    }
#endif
    return n == 0 ? crc : tableCrc(crc, bytes, n);
}

} // namespace Tovra
