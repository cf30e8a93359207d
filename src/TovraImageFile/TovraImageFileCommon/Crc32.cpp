#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <sched.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Tovra {

namespace {

constexpr std::uint32_t byteSwap(std::uint32_t x)
{
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

constexpr std::uint32_t plainEntry(unsigned i)
{
    if (i == 0)
        return kCrc32Polynomial;
    std::uint32_t r = static_cast<std::uint32_t>(i) << 24;
    for (int bit = 0; bit < 8; ++bit)
        r = (r & 0x80000000u) != 0 ? (r << 1) ^ kCrc32Polynomial : r << 1;
    return r;
}

// Byte-swapped entries: the update runs on a byte-swapped register.
constexpr std::array<std::uint32_t, 256> makeSwappedTable()
{
    std::array<std::uint32_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = byteSwap(plainEntry(i));
    return table;
}

constexpr std::array<std::uint32_t, 256> kSwappedTable = makeSwappedTable();

// Eight bytes a step. The step tables are those of the textbook register
// (entry 0 is 0), which is linear: A[j][b] is what byte b adds after j more
// bytes. The register differs from the textbook one only where a table
// index is 0, and the eight indices of a step follow from the same bytes:
// byte m of the index word is y[m] ^ the low bytes of A[m-1-i][y[i]] for
// i < m, which Z[i][y[i]] holds in place. A step with a zero index is taken
// byte by byte.
struct StepTables {
    std::array<std::array<std::uint32_t, 256>, 8> a{};
    std::array<std::array<std::uint64_t, 256>, 8> z{};
};

constexpr StepTables makeStepTables()
{
    StepTables t;
    for (unsigned b = 0; b < 256; ++b)
        t.a[0][b] = b == 0 ? 0 : kSwappedTable[b];
    for (unsigned j = 1; j < 8; ++j)
        for (unsigned b = 0; b < 256; ++b)
            t.a[j][b] = (t.a[j - 1][b] >> 8) ^ t.a[0][t.a[j - 1][b] & 0xFFu];
    for (unsigned i = 0; i < 8; ++i)
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned m = i + 1; m < 8; ++m)
                t.z[i][b] ^= static_cast<std::uint64_t>(t.a[m - 1 - i][b] & 0xFFu) << (8 * m);
    return t;
}

constexpr StepTables kSteps = makeStepTables();

std::uint32_t load32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool hasZeroByte(std::uint64_t v)
{
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

std::uint32_t bytewise(std::uint32_t h, const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        h = (h >> 8) ^ kSwappedTable[(h & 0xFFu) ^ p[i]];
    return h;
}

// The table form, eight bytes a step.
std::uint32_t crc32Sliced(std::uint32_t start, const std::uint8_t* p, std::size_t n)
{
    std::uint32_t h = byteSwap(start);
    const auto& a = kSteps.a;
    const auto& z = kSteps.z;
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t lo = load32(p) ^ h;
        const std::uint32_t hi = load32(p + 4);
        const std::uint32_t y0 = lo & 0xFFu, y1 = (lo >> 8) & 0xFFu, y2 = (lo >> 16) & 0xFFu, y3 = lo >> 24;
        const std::uint32_t y4 = hi & 0xFFu, y5 = (hi >> 8) & 0xFFu, y6 = (hi >> 16) & 0xFFu, y7 = hi >> 24;
        const std::uint64_t index = (static_cast<std::uint64_t>(hi) << 32 | lo) ^ z[0][y0] ^ z[1][y1] ^ z[2][y2] ^
                                    z[3][y3] ^ z[4][y4] ^ z[5][y5] ^ z[6][y6];
        if (hasZeroByte(index))
            h = bytewise(h, p, 8);
        else
            h = a[7][y0] ^ a[6][y1] ^ a[5][y2] ^ a[4][y3] ^ a[3][y4] ^ a[2][y5] ^ a[1][y6] ^ a[0][y7];
    }
    return byteSwap(bytewise(h, p, n));
}

#if defined(__x86_64__)

// The carry-less form, 32 bytes a block. Over a block the textbook
// register takes the remainder of (register * x^256 + block * x^32) by the
// polynomial: the low 32 bits of (quotient * polynomial). A step's table
// index is 0 exactly where that byte of the quotient is 0, and this
// register's entry 1 there is bit 0 of that byte of the block set, which
// adds the quotient of that bit from that byte on. The quotient is the
// data's (floor(block * x^288 / P) / x^256, no chain) plus the register's,
// corrected at each zero byte in stream order.
namespace clmul {

constexpr std::size_t kBlock = 32;

// floor(x^degree / P) as words, least significant first.
template <std::size_t Words>
constexpr std::array<std::uint64_t, Words> quotientOfPower(unsigned degree)
{
    // Long division over bits, most significant first; the remainder
    // register holds 32 bits.
    std::array<std::uint64_t, Words> q{};
    std::uint64_t r = std::uint64_t{1} << 32; // the x^degree term
    for (int bit = static_cast<int>(degree) - 32; bit >= 0; --bit) {
        // A 33-bit window; its top bit is the quotient bit.
        if ((r >> 32 & 1u) != 0) {
            q[static_cast<std::size_t>(bit) / 64] |= std::uint64_t{1} << (bit % 64);
            r ^= (std::uint64_t{1} << 32) | kCrc32Polynomial;
        }
        r <<= 1;
    }
    return q;
}

// x^288 / P: x^256 + kMu256.
constexpr std::array<std::uint64_t, 5> kMu256Words = quotientOfPower<5>(288);

// The quotient that setting bit 0 of byte k of a block adds:
// floor(x^(280 - 8k) / P) = floor(x^288 / P) / x^(8k + 8), word 0 first in
// the stream.
struct Corrections {
    std::uint64_t q[kBlock][4];
};

constexpr Corrections makeCorrections()
{
    Corrections c{};
    for (std::size_t k = 0; k < kBlock; ++k) {
        const std::size_t shift = 8 * k + 8;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t from = i + shift / 64, bits = shift % 64;
            std::uint64_t word = from < 5 ? kMu256Words[from] >> bits : 0;
            if (bits != 0 && from + 1 < 5)
                word |= kMu256Words[from + 1] << (64 - bits);
            c.q[k][3 - i] = word;
        }
    }
    return c;
}

constexpr Corrections kCorrections = makeCorrections();

#define TOVRA_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))

// kCorrections as the halves step() holds, words 3, 2 and 1, 0, each
// pair as it lies in a 128-bit register (the later word first); entry
// kBlock adds nothing.
struct alignas(16) RegisterCorrections {
    std::uint64_t q32[kBlock + 1][2];
    std::uint64_t q10[kBlock + 1][2];
};

constexpr RegisterCorrections makeRegisterCorrections()
{
    RegisterCorrections r{};
    for (std::size_t k = 0; k < kBlock; ++k) {
        r.q32[k][0] = kCorrections.q[k][3];
        r.q32[k][1] = kCorrections.q[k][2];
        r.q10[k][0] = kCorrections.q[k][1];
        r.q10[k][1] = kCorrections.q[k][0];
    }
    return r;
}

constexpr RegisterCorrections kRegisterCorrections = makeRegisterCorrections();

TOVRA_CLMUL inline __m128i loadPair(const std::uint64_t (&pair)[2])
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(pair));
}

// Two words of the stream as one 128-bit value: the later word low.
TOVRA_CLMUL inline __m128i loadBig128(const std::uint8_t* p)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

struct Constants {
    __m128i m01, m23, polynomial, low32;
};

TOVRA_CLMUL inline Constants constants()
{
    const auto& m = kMu256Words;
    return {_mm_set_epi64x(static_cast<long long>(m[1]), static_cast<long long>(m[0])),
            _mm_set_epi64x(static_cast<long long>(m[3]), static_cast<long long>(m[2])),
            _mm_cvtsi32_si128(static_cast<int>(kCrc32Polynomial)), _mm_cvtsi32_si128(-1)};
}

// The register after a block whose data quotient is q32 (its words 3 and
// 2) and q10 (1 and 0), from reg (the register in the low 32 bits, 0 above).
TOVRA_CLMUL __attribute__((always_inline)) inline __m128i step(__m128i reg, __m128i q32, __m128i q10, const Constants& c)
{
    // The register's part: floor(r * (x^256 + kMu256) / x^32).
    const __m128i r0 = _mm_clmulepi64_si128(reg, c.m01, 0x00), r1 = _mm_clmulepi64_si128(reg, c.m01, 0x10);
    const __m128i r2 = _mm_clmulepi64_si128(reg, c.m23, 0x00), r3 = _mm_clmulepi64_si128(reg, c.m23, 0x10);
    const __m128i s01 = _mm_xor_si128(r0, _mm_slli_si128(r1, 8));
    const __m128i s23 = _mm_xor_si128(_mm_xor_si128(_mm_srli_si128(r1, 8), r2), _mm_slli_si128(r3, 8));
    const __m128i s4 = _mm_xor_si128(_mm_srli_si128(r3, 8), reg);
    q32 = _mm_xor_si128(q32, _mm_alignr_epi8(s23, s01, 4));
    q10 = _mm_xor_si128(q10, _mm_alignr_epi8(s4, s23, 4));
    // Each zero index in stream order takes entry 1. Bit i of the mask is
    // stream byte 31 - i; the first zero is taken without a branch (entry
    // 32 adds nothing), any later one in a loop.
    const __m128i zero = _mm_setzero_si128();
    const auto zeros = [&] {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(q10, zero))) << 16 |
               static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(q32, zero)));
    };
    unsigned found = zeros();
    unsigned k = found != 0 ? static_cast<unsigned>(__builtin_clz(found)) : kBlock;
    q32 = _mm_xor_si128(q32, loadPair(kRegisterCorrections.q32[k]));
    q10 = _mm_xor_si128(q10, loadPair(kRegisterCorrections.q10[k]));
    while (k < kBlock - 1 && (found = zeros() & (0xFFFFFFFFu >> (k + 1))) != 0) [[unlikely]] {
        k = static_cast<unsigned>(__builtin_clz(found));
        q32 = _mm_xor_si128(q32, loadPair(kRegisterCorrections.q32[k]));
        q10 = _mm_xor_si128(q10, loadPair(kRegisterCorrections.q10[k]));
    }
    // The remainder: the low 32 bits of (quotient * P).
    return _mm_cvtsi32_si128(
        _mm_cvtsi128_si32(_mm_clmulepi64_si128(_mm_and_si128(q32, c.low32), c.polynomial, 0x00)));
}

// The data's part of a block: the block plus floor(block * kMu256 /
// x^256), from the products of word i from the end and word j of kMu256
// with i + j >= 3; its words 3, 2 in q32 and 1, 0 in q10.
TOVRA_CLMUL __attribute__((always_inline)) inline void quotients(const std::uint8_t* p, const Constants& c, __m128i& q32,
                                                                 __m128i& q10)
{
    // x holds the block's end.
    const __m128i x = loadBig128(p + 16), y = loadBig128(p);
    const __m128i sum3 =
        _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, c.m23, 0x10), _mm_clmulepi64_si128(x, c.m23, 0x01)),
                      _mm_xor_si128(_mm_clmulepi64_si128(y, c.m01, 0x10), _mm_clmulepi64_si128(y, c.m01, 0x01)));
    const __m128i sum4 =
        _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, c.m23, 0x11), _mm_clmulepi64_si128(y, c.m23, 0x00)),
                      _mm_clmulepi64_si128(y, c.m01, 0x11));
    const __m128i sum5 = _mm_xor_si128(_mm_clmulepi64_si128(y, c.m23, 0x10), _mm_clmulepi64_si128(y, c.m23, 0x01));
    const __m128i sum6 = _mm_clmulepi64_si128(y, c.m23, 0x11);
    q32 = _mm_xor_si128(_mm_xor_si128(x, _mm_srli_si128(sum3, 8)), _mm_xor_si128(sum4, _mm_slli_si128(sum5, 8)));
    q10 = _mm_xor_si128(_mm_xor_si128(y, _mm_srli_si128(sum5, 8)), sum6);
}

// Lanes runs side by side, bytes bytes of each (whole blocks), each
// register r[i] going on from its value; a run's steps wait on one
// another's result, so the core takes those of the other runs meanwhile.
template <std::size_t Lanes>
TOVRA_CLMUL void blocks(std::uint32_t* r, const std::uint8_t* const* at, std::size_t bytes)
{
    const Constants c = constants();
    __m128i reg[Lanes];
    for (std::size_t i = 0; i < Lanes; ++i)
        reg[i] = _mm_cvtsi32_si128(static_cast<int>(r[i]));
    for (std::size_t off = 0; off + kBlock <= bytes; off += kBlock) {
        __m128i q32[Lanes], q10[Lanes];
        for (std::size_t i = 0; i < Lanes; ++i)
            quotients(at[i] + off, c, q32[i], q10[i]);
        for (std::size_t i = 0; i < Lanes; ++i)
            reg[i] = step(reg[i], q32[i], q10[i], c);
    }
    for (std::size_t i = 0; i < Lanes; ++i)
        r[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(reg[i]));
}

#define TOVRA_CLMUL512 __attribute__((target("pclmul,ssse3,sse4.1,avx512f,avx512bw,vpclmulqdq")))

// The step of the block in 128-bit lane K of the wide quotients.
template <int K>
TOVRA_CLMUL512 __attribute__((always_inline)) inline __m128i quarterStep(__m128i reg, __m512i q32, __m512i q10,
                                                                         const Constants& c)
{
    return step(reg, _mm512_maskz_extracti32x4_epi32(0xF, q32, K), _mm512_maskz_extracti32x4_epi32(0xF, q10, K), c);
}

// Four blocks a round: their data quotients side by side, one block in
// each 128-bit lane, as blocks() takes them one by one; of Lanes runs at
// once as blocks() takes them.
template <std::size_t Lanes>
TOVRA_CLMUL512 void wideBlocks(std::uint32_t* r, const std::uint8_t* const* at, std::size_t bytes)
{
    const Constants c = constants();
    const auto& m = kMu256Words;
    const auto m0 = static_cast<long long>(m[0]), m1 = static_cast<long long>(m[1]);
    const auto m2 = static_cast<long long>(m[2]), m3 = static_cast<long long>(m[3]);
    const __m512i m01 = _mm512_set_epi64(m1, m0, m1, m0, m1, m0, m1, m0);
    const __m512i m23 = _mm512_set_epi64(m3, m2, m3, m2, m3, m2, m3, m2);
    // Each lane's bytes the other way round.
    constexpr long long kReverseLow = 0x08090A0B0C0D0E0Fll, kReverseHigh = 0x0001020304050607ll;
    const __m512i reverse = _mm512_set_epi64(kReverseHigh, kReverseLow, kReverseHigh, kReverseLow, kReverseHigh,
                                             kReverseLow, kReverseHigh, kReverseLow);
    const __m512i evenLanes = _mm512_set_epi64(13, 12, 9, 8, 5, 4, 1, 0);
    const __m512i oddLanes = _mm512_set_epi64(15, 14, 11, 10, 7, 6, 3, 2);
    __m128i reg[Lanes];
    for (std::size_t i = 0; i < Lanes; ++i)
        reg[i] = _mm_cvtsi32_si128(static_cast<int>(r[i]));
    for (std::size_t off = 0; off + 4 * kBlock <= bytes; off += 4 * kBlock) {
        __m512i q32[Lanes], q10[Lanes];
        for (std::size_t i = 0; i < Lanes; ++i) {
            const std::uint8_t* p = at[i] + off;
            // Lanes y0 x0 y1 x1 and y2 x2 y3 x3, each word pair in stream order.
            const __m512i a = _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
            const __m512i b = _mm512_shuffle_epi8(_mm512_loadu_si512(p + 64), reverse);
            const __m512i y = _mm512_permutex2var_epi64(a, evenLanes, b);
            const __m512i x = _mm512_permutex2var_epi64(a, oddLanes, b);
            const __m512i sum3 = _mm512_xor_si512(
                _mm512_xor_si512(_mm512_clmulepi64_epi128(x, m23, 0x10), _mm512_clmulepi64_epi128(x, m23, 0x01)),
                _mm512_xor_si512(_mm512_clmulepi64_epi128(y, m01, 0x10), _mm512_clmulepi64_epi128(y, m01, 0x01)));
            const __m512i sum4 = _mm512_xor_si512(
                _mm512_xor_si512(_mm512_clmulepi64_epi128(x, m23, 0x11), _mm512_clmulepi64_epi128(y, m23, 0x00)),
                _mm512_clmulepi64_epi128(y, m01, 0x11));
            const __m512i sum5 =
                _mm512_xor_si512(_mm512_clmulepi64_epi128(y, m23, 0x10), _mm512_clmulepi64_epi128(y, m23, 0x01));
            const __m512i sum6 = _mm512_clmulepi64_epi128(y, m23, 0x11);
            q32[i] = _mm512_xor_si512(_mm512_xor_si512(x, _mm512_bsrli_epi128(sum3, 8)),
                                      _mm512_xor_si512(sum4, _mm512_bslli_epi128(sum5, 8)));
            q10[i] = _mm512_xor_si512(_mm512_xor_si512(y, _mm512_bsrli_epi128(sum5, 8)), sum6);
        }
        for (std::size_t i = 0; i < Lanes; ++i)
            reg[i] = quarterStep<0>(reg[i], q32[i], q10[i], c);
        for (std::size_t i = 0; i < Lanes; ++i)
            reg[i] = quarterStep<1>(reg[i], q32[i], q10[i], c);
        for (std::size_t i = 0; i < Lanes; ++i)
            reg[i] = quarterStep<2>(reg[i], q32[i], q10[i], c);
        for (std::size_t i = 0; i < Lanes; ++i)
            reg[i] = quarterStep<3>(reg[i], q32[i], q10[i], c);
    }
    for (std::size_t i = 0; i < Lanes; ++i)
        r[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(reg[i]));
}

#undef TOVRA_CLMUL512
#undef TOVRA_CLMUL

} // namespace clmul

#endif

} // namespace

void initCrcTable() {}

std::uint32_t crc32TableEntry(std::uint8_t index)
{
    return byteSwap(kSwappedTable[index]);
}

namespace {

#if defined(__x86_64__)
// The bytes each block form takes at once: 0 where the machine lacks it.
struct BlockForms {
    std::size_t carryLess = 0;
    std::size_t wide = 0;
};

const BlockForms& blockForms()
{
    static const BlockForms forms = [] {
        BlockForms f;
        if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
            f.carryLess = clmul::kBlock;
            if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("vpclmulqdq"))
                f.wide = 4 * clmul::kBlock;
        }
        return f;
    }();
    return forms;
}

// Lanes runs side by side, bytes of each, a whole number of the form's blocks.
template <std::size_t Lanes>
void takeBlocks(bool wide, std::uint32_t* r, const std::uint8_t* const* at, std::size_t bytes)
{
    if (wide)
        clmul::wideBlocks<Lanes>(r, at, bytes);
    else
        clmul::blocks<Lanes>(r, at, bytes);
}
#endif

void runAlone(Crc32Run& run)
{
    const auto* p = static_cast<const std::uint8_t*>(run.bytes);
    while (run.length != 0) {
        const std::size_t n = std::min<std::size_t>(run.length, std::size_t{1} << 30);
        run.value = crc32Update(run.value, p, static_cast<std::int32_t>(n));
        p += n;
        run.length -= n;
    }
    run.bytes = p;
}

} // namespace

std::uint32_t crc32Update(std::uint32_t start, const void* bytes, std::int32_t length)
{
    if (length <= 0)
        return start;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    auto n = static_cast<std::size_t>(length);
#if defined(__x86_64__)
    const BlockForms& forms = blockForms();
    for (const std::size_t block : {forms.wide, forms.carryLess}) {
        if (block == 0 || n < block)
            continue;
        const std::size_t whole = n / block * block;
        takeBlocks<1>(block == forms.wide, &start, &p, whole);
        p += whole;
        n -= whole;
    }
#endif
    return crc32Sliced(start, p, n);
}

void crc32UpdateRuns(Crc32Run* runs, std::size_t count)
{
#if defined(__x86_64__)
    const BlockForms& forms = blockForms();
    const std::size_t block = forms.wide != 0 ? forms.wide : forms.carryLess;
    if (block != 0) {
        // Up to kRunLanes runs at once over the length they all still have;
        // one with less than a block left finishes alone and the next takes
        // its place.
        Crc32Run* lanes[kRunLanes];
        std::size_t active = 0;
        std::size_t next = 0;
        for (;;) {
            while (active < kRunLanes && next < count) {
                Crc32Run& run = runs[next++];
                if (run.length >= block)
                    lanes[active++] = &run;
                else
                    runAlone(run);
            }
            if (active < 2)
                break;
            std::size_t bytes = lanes[0]->length;
            for (std::size_t i = 1; i < active; ++i)
                bytes = std::min(bytes, lanes[i]->length);
            bytes = bytes / block * block;
            std::uint32_t r[kRunLanes];
            const std::uint8_t* at[kRunLanes];
            for (std::size_t i = 0; i < active; ++i) {
                r[i] = lanes[i]->value;
                at[i] = static_cast<const std::uint8_t*>(lanes[i]->bytes);
            }
            const bool wide = block == forms.wide;
            switch (active) {
            case 2: takeBlocks<2>(wide, r, at, bytes); break;
            case 3: takeBlocks<3>(wide, r, at, bytes); break;
            default: takeBlocks<kRunLanes>(wide, r, at, bytes); break;
            }
            std::size_t kept = 0;
            for (std::size_t i = 0; i < active; ++i) {
                Crc32Run& run = *lanes[i];
                run.value = r[i];
                run.bytes = at[i] + bytes;
                run.length -= bytes;
                if (run.length < block)
                    runAlone(run);
                else
                    lanes[kept++] = &run;
            }
            active = kept;
        }
        for (std::size_t i = 0; i < active; ++i)
            runAlone(*lanes[i]);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i)
        runAlone(runs[i]);
}

// What the workers share with an accumulator, under the pool's lock. Its
// batches wait in order; at most one thread takes them at a time.
struct Crc32Accumulator::State {
    // A run of a gathered batch and the accumulator it belongs to.
    struct Piece {
        std::shared_ptr<State> owner;
        std::size_t length = 0;
    };
    // The state's own bytes, or (with pieces) those of a gather.
    struct Batch {
        std::vector<std::uint8_t> bytes;
        std::vector<Piece> pieces;
    };

    std::uint32_t value = 0;
    std::deque<Batch> batches;
    // A thread is taking a batch.
    bool running = false;
    // In the pool's list of accumulators with batches to take.
    bool listed = false;
    // Of a gather's chain: its batches taken.
    std::uint64_t done = 0;
};

// A gather: the chain whose batches carry the pieces, the batch being
// gathered, and the count of batches handed over. Only its thread touches
// open and handed.
struct Crc32Accumulator::Shared {
    std::shared_ptr<State> chain = std::make_shared<State>();
    State::Batch open;
    std::uint64_t handed = 0;
    // Its batches no thread has started are dropped: nobody waits for them.
    ~Shared();
};

namespace {

using StatePtr = std::shared_ptr<Crc32Accumulator::State>;
using Batch = Crc32Accumulator::State::Batch;

// Each piece's CRC into its owner's value, several owners' side by side;
// an owner met again waits for the pieces before it.
void takePieces(const Batch& batch)
{
    Crc32Run runs[kRunLanes * 4];
    Crc32Accumulator::State* owners[std::size(runs)];
    std::size_t count = 0;
    const auto flush = [&] {
        crc32UpdateRuns(runs, count);
        for (std::size_t i = 0; i < count; ++i)
            owners[i]->value = runs[i].value;
        count = 0;
    };
    std::size_t at = 0;
    for (const auto& piece : batch.pieces) {
        Crc32Accumulator::State* owner = piece.owner.get();
        if (count == std::size(runs) || std::find(owners, owners + count, owner) != owners + count)
            flush();
        owners[count] = owner;
        runs[count++] = {owner->value, batch.bytes.data() + at, piece.length};
        at += piece.length;
    }
    flush();
}

// Threads that take the batches of every accumulator: those of one in the
// order handed over, those of different ones at once. At most kQueuedBytes
// wait at once; a caller with more takes a waiting batch itself, as it
// does those of its own accumulator when it asks for the value.
class CrcPool {
public:
    static constexpr std::size_t kQueuedBytes = 16 * 1024 * 1024;
    static constexpr unsigned kMostWorkers = 7;

    static CrcPool& instance()
    {
        // Left running at exit: nothing it holds needs ending.
        static CrcPool* pool = new CrcPool;
        return *pool;
    }

    // Takes the batch; gives an empty one with room.
    void handOver(const StatePtr& state, std::vector<std::uint8_t>& batch)
    {
        std::unique_lock lock(mutex_);
        queue(lock, state, Batch{std::move(batch), {}});
        batch.clear();
        takeSpare(batch);
    }

    // The gather's open batch handed over; it gets an empty one with room.
    void handOver(Crc32Accumulator::Shared& gather)
    {
        std::unique_lock lock(mutex_);
        ++gather.handed;
        queue(lock, gather.chain, std::move(gather.open));
        gather.open = Batch{};
        takeSpare(gather.open.bytes);
    }

    // The gather's open batch taken by the caller, where nothing of the
    // gather waits before it; false otherwise.
    bool takeOpen(Crc32Accumulator::Shared& gather)
    {
        {
            std::lock_guard lock(mutex_);
            if (gather.chain->running || !gather.chain->batches.empty())
                return false;
        }
        // No thread takes the chain's batches: only this one hands them over.
        takePieces(gather.open);
        std::lock_guard lock(mutex_);
        ++gather.handed;
        ++gather.chain->done;
        gather.open.pieces.clear();
        gather.open.bytes.clear();
        return true;
    }

    // An empty batch with room for kBatchBytes and a record more: a spare
    // one when there is one, as fresh memory costs a fault a page.
    void reserve(std::vector<std::uint8_t>& batch)
    {
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                batch = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        batch.clear();
        batch.reserve(kBatchRoom);
    }

    // A batch no longer needed kept for the next.
    void giveBack(std::vector<std::uint8_t>& batch)
    {
        if (batch.capacity() < kBatchRoom)
            return;
        std::lock_guard lock(mutex_);
        if (spare_.size() < kSpares)
            spare_.push_back(std::move(batch));
    }

    // The state's batches no thread has started dropped.
    void drop(const StatePtr& state)
    {
        std::lock_guard lock(mutex_);
        for (Batch& batch : state->batches) {
            queued_ -= batch.bytes.size();
            if (spare_.size() < kSpares && batch.bytes.capacity() >= kBatchRoom)
                spare_.push_back(std::move(batch.bytes));
        }
        waitingBatches_ -= state->batches.size();
        state->batches.clear();
        if (waiting_ != 0)
            changed_.notify_all();
    }

    std::size_t waitingBatches()
    {
        std::lock_guard lock(mutex_);
        return waitingBatches_;
    }

    bool pending(const Crc32Accumulator::State& state)
    {
        std::lock_guard lock(mutex_);
        return state.running || !state.batches.empty();
    }

    // Every batch handed over taken: those no thread has started by the caller.
    std::uint32_t wait(const StatePtr& state)
    {
        std::unique_lock lock(mutex_);
        takeAll(lock, state);
        return state->value;
    }

    // The chain's batches up to number last taken, as wait() takes them.
    void waitFor(const StatePtr& chain, std::uint64_t last)
    {
        std::unique_lock lock(mutex_);
        takeWhile(lock, chain, [&] { return chain->done < last; });
    }

private:
    CrcPool()
    {
        const unsigned cores = usableCores();
        const unsigned wanted = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMostWorkers);
        for (unsigned i = 0; i < wanted; ++i) {
            try {
                std::thread([this] { serve(); }).detach();
                ++workers_;
            } catch (const std::system_error&) {
                // Fewer threads: the callers take what none takes.
                break;
            }
        }
    }

    static unsigned usableCores()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0)
            return static_cast<unsigned>(CPU_COUNT(&set));
        return std::max(1u, std::thread::hardware_concurrency());
    }

    void queue(std::unique_lock<std::mutex>& lock, const StatePtr& state, Batch batch)
    {
        while (queued_ >= kQueuedBytes) {
            if (!takeOne(lock, nullptr)) {
                ++waiting_;
                changed_.wait(lock);
                --waiting_;
            }
        }
        queued_ += batch.bytes.size();
        ++waitingBatches_;
        state->batches.push_back(std::move(batch));
        // A thread taking the state's batches goes on with this one.
        if (list(state) && idle_ != 0)
            work_.notify_one();
        else if (workers_ == 0)
            takeAll(lock, state);
    }

    // Under the lock.
    void takeSpare(std::vector<std::uint8_t>& batch)
    {
        if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
            batch.clear();
        }
    }

    // A batch being taken, the state it is of, and its value after it.
    struct Taken {
        StatePtr state;
        Batch batch;
        std::uint32_t value = 0;
    };

    // Under the lock: the first listed state with a batch to start, taken
    // off the list; none when there is none.
    StatePtr nextListed()
    {
        while (!ready_.empty()) {
            StatePtr state = std::move(ready_.front());
            ready_.pop_front();
            state->listed = false;
            if (!state->running && !state->batches.empty())
                return state;
        }
        return nullptr;
    }

    // Under the lock: the state's first batch, the state marked running.
    void take(const StatePtr& state, Taken& taken)
    {
        --waitingBatches_;
        taken.state = state;
        taken.batch = std::move(state->batches.front());
        state->batches.pop_front();
        state->running = true;
    }

    // Whether the state was listed now.
    bool list(const StatePtr& state)
    {
        if (state->listed || state->running || state->batches.empty())
            return false;
        state->listed = true;
        ready_.push_back(state);
        return true;
    }

    // One batch of the state (the first listed one when none is given) taken
    // with the lock let go meanwhile; false when there was none to start. A
    // worker goes on with the state's next batch itself. Beside the first
    // listed one, the first batches of other listed accumulators are taken
    // at once (not beside a caller's own: it waits for its value).
    bool takeOne(std::unique_lock<std::mutex>& lock, StatePtr state, bool worker = false)
    {
        const bool listed = !state;
        if (listed) {
            state = nextListed();
            if (!state)
                return false;
        } else if (state->running || state->batches.empty()) {
            return false;
        }
        Taken taken[kRunLanes];
        std::size_t count = 0;
        take(state, taken[count++]);
        if (listed && taken[0].batch.pieces.empty()) {
            // Only plain batches go side by side; a gather's waits its turn.
            for (auto it = ready_.begin(); it != ready_.end() && count < kRunLanes;) {
                StatePtr& other = *it;
                if (other->running || other->batches.empty()) {
                    other->listed = false;
                    it = ready_.erase(it);
                } else if (!other->batches.front().pieces.empty()) {
                    ++it;
                } else {
                    other->listed = false;
                    take(other, taken[count++]);
                    it = ready_.erase(it);
                }
            }
        }
        lock.unlock();
        if (!taken[0].batch.pieces.empty()) {
            takePieces(taken[0].batch);
        } else {
            Crc32Run runs[kRunLanes];
            for (std::size_t i = 0; i < count; ++i)
                runs[i] = {taken[i].state->value, taken[i].batch.bytes.data(), taken[i].batch.bytes.size()};
            crc32UpdateRuns(runs, count);
            for (std::size_t i = 0; i < count; ++i)
                taken[i].value = runs[i].value;
        }
        lock.lock();
        bool relisted = false;
        for (std::size_t i = 0; i < count; ++i) {
            Taken& t = taken[i];
            const bool gathered = !t.batch.pieces.empty();
            t.batch.pieces.clear();
            if (gathered)
                ++t.state->done;
            else
                t.state->value = t.value;
            t.state->running = false;
            queued_ -= t.batch.bytes.size();
            if (spare_.size() < kSpares && t.batch.bytes.capacity() >= kBatchRoom)
                spare_.push_back(std::move(t.batch.bytes));
            relisted = list(t.state) || relisted;
        }
        if (relisted && !worker && idle_ != 0)
            work_.notify_one();
        // Wake-ups only for a caller that waits.
        if (waiting_ != 0)
            changed_.notify_all();
        return true;
    }

    // Every batch of the state: the caller takes those no thread has
    // started, and waits for one that has.
    void takeAll(std::unique_lock<std::mutex>& lock, const StatePtr& state)
    {
        takeWhile(lock, state, [&] { return state->running || !state->batches.empty(); });
    }

    // The state's batches taken while more is wanted.
    template <typename More>
    void takeWhile(std::unique_lock<std::mutex>& lock, const StatePtr& state, More more)
    {
        while (more()) {
            if (!takeOne(lock, state)) {
                ++waiting_;
                changed_.wait(lock);
                --waiting_;
            }
        }
    }

    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!takeOne(lock, nullptr, true)) {
                ++idle_;
                work_.wait(lock);
                --idle_;
            }
        }
    }

    static constexpr std::size_t kSpares = 24;
    static constexpr std::size_t kBatchRoom = Crc32Accumulator::kBatchBytes + 65536;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable changed_;
    std::deque<StatePtr> ready_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t queued_ = 0;
    std::size_t waitingBatches_ = 0;
    int waiting_ = 0;
    int idle_ = 0;
    unsigned workers_ = 0;
};

} // namespace

Crc32Accumulator::Crc32Accumulator(bool disabled, std::uint32_t start)
    : mState(std::make_shared<State>()), mDisabled(disabled)
{
    mState->value = start;
}

Crc32Accumulator::Crc32Accumulator(bool disabled, std::uint32_t start, Crc32Gather& gather)
    : Crc32Accumulator(disabled, start)
{
    mGather = gather.mShared;
}

// Its batches no thread has started are dropped; the pool holds what it
// still needs of one under way.
Crc32Accumulator::~Crc32Accumulator()
{
    if (mDisabled)
        return;
    CrcPool& pool = CrcPool::instance();
    if (!mGather)
        pool.drop(mState);
    pool.giveBack(mBatch);
}

Crc32Accumulator::Shared::~Shared()
{
    CrcPool& pool = CrcPool::instance();
    pool.drop(chain);
    pool.giveBack(open.bytes);
}

std::size_t crc32BatchesWaiting()
{
    return CrcPool::instance().waitingBatches();
}

void Crc32Accumulator::update(const void* bytes, std::int32_t length)
{
    if (mDisabled || length <= 0)
        return;
    CrcPool& pool = CrcPool::instance();
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    if (mGather) {
        Batch& open = mGather->open;
        auto left = static_cast<std::size_t>(length);
        while (left != 0) {
            if (open.bytes.empty() && open.bytes.capacity() < kBatchBytes)
                pool.reserve(open.bytes);
            const std::size_t n = std::min(left, kBatchBytes - open.bytes.size());
            open.bytes.insert(open.bytes.end(), at, at + n);
            if (!open.pieces.empty() && open.pieces.back().owner == mState)
                open.pieces.back().length += n;
            else
                open.pieces.push_back({mState, n});
            mLastBatch = mGather->handed + 1;
            at += n;
            left -= n;
            if (open.bytes.size() >= kBatchBytes)
                pool.handOver(*mGather);
        }
        return;
    }
    if (mBatch.empty() && length < kHandOverBytes && !pool.pending(*mState)) {
        mState->value = crc32Update(mState->value, bytes, length);
        return;
    }
    if (mBatch.empty() && mBatch.capacity() < kBatchBytes)
        pool.reserve(mBatch);
    mBatch.insert(mBatch.end(), at, at + length);
    if (mBatch.size() >= kBatchBytes)
        pool.handOver(mState, mBatch);
}

std::uint32_t Crc32Accumulator::value() const
{
    if (mDisabled)
        return 0;
    CrcPool& pool = CrcPool::instance();
    if (mGather) {
        // Its last bytes still gathered: taken at once where nothing of the
        // gather is ahead of them, else handed over.
        if (mLastBatch > mGather->handed && !pool.takeOpen(*mGather))
            pool.handOver(*mGather);
        pool.waitFor(mGather->chain, mLastBatch);
        return mState->value;
    }
    if (!mBatch.empty()) {
        // Nothing ahead of it: no reason to hand it over.
        if (!pool.pending(*mState))
            mState->value = crc32Update(mState->value, mBatch.data(), static_cast<std::int32_t>(mBatch.size()));
        else
            pool.handOver(mState, mBatch);
        mBatch.clear();
    }
    return pool.wait(mState);
}

Crc32Gather::Crc32Gather() : mShared(std::make_shared<Crc32Accumulator::Shared>()) {}

Crc32Gather::~Crc32Gather() = default;

} // namespace Tovra
