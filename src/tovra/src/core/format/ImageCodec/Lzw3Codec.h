// The fast image compression (level 2): LZRW3 with a 4096-entry hash table
// of positions, one independent block of at most 33,000 bytes per call.
//
// Block: 4 flag bytes (byte 0: 0 groups follow, 1 the source follows as it
// is), then groups of a little-endian 16-bit control word (bit k set: item
// k + 1 is a copy) and up to 16 items: a literal byte, or a copy of two
// bytes ((index >> 4) & 0xF0 | length - 3, index & 0xFF), length 3 to 18.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint16_t LZW3_WORK_SIZE = 32784;
inline constexpr int kLzw3CommandWorkSize = 0;
inline constexpr int kLzw3CommandCompress = 1;
inline constexpr int kLzw3CommandDecompress = 2;

// Command 0: outputLength = LZW3_WORK_SIZE, 1. Command 1: compresses, 1.
// Command 2: decompresses into at most outputLength bytes; 1 on success.
// Other commands: 0. The compressed output may run up to 34 bytes past the
// input length before it falls back to the copy form.
std::int16_t lzw3Codec(int command, void* work, const std::uint8_t* input, std::uint16_t inputLength,
                       std::uint8_t* output, std::uint32_t& outputLength);

void lzw3Compress(void* work, const std::uint8_t* input, std::uint32_t inputLength, std::uint8_t* output,
                  std::uint32_t& outputLength);
// Fails (0) on a block that needs more output room than given, reads past
// its input or holds a flag other than 0 or 1.
std::int16_t lzw3Decompress(void* work, const std::uint8_t* input, std::uint32_t inputLength,
                            std::uint8_t* output, std::uint32_t& outputLength);

} // namespace Tovra
