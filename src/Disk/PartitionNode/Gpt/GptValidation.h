// The checks a GPT read from disk must pass before it is loaded.
#pragma once

#include "Disk/PartitionNode/GptTable/GptHeader.h"

#include <cstdint>

namespace Tovra::Disk {

// The largest entry array a header may ask for: ample for every real GPT,
// and no damaged header can make the loader allocate more.
inline constexpr std::uint64_t kMaxGptEntryArrayBytes = 64ull << 20;

// Block 0 is no plain MBR: no AA55h, or type EEh in one of its four
// entries (a hybrid MBR may hold it in any slot).
bool isProtectiveOrNoMbr(const std::uint8_t* block0);

// Signature, revision, entry size 128, header size 92 and the header CRC.
bool isValidPrimaryHeader(const GptHeader& primary);

// The entry array's size in bytes and blocks, when the header's count, the
// array's place and the disk's size allow it: the array lies inside the
// disk, ends at or before FirstUsableLBA and is at most
// kMaxGptEntryArrayBytes. False for any other header.
bool gptEntryArrayExtent(const GptHeader& primary, std::uint32_t bytesPerBlock, std::uint64_t diskBlocks,
                         std::uint64_t& bytes, std::uint64_t& blocks);

// The entry-array CRC of the primary over the bytes read.
bool isValidEntryArray(const GptHeader& primary, const std::uint8_t* entries, std::uint64_t bytes);

// An alternate whose entry-array CRC is 0 is first given the primary's,
// with its header CRC recomputed (in the image passed). Then its signature,
// revision and sizes must match the primary's, with checkAlternateCrc its
// two CRCs must be right, and the pair must mirror each other.
bool validateAlternateHeader(const GptHeader& primary, std::uint8_t* alternateImage, bool checkAlternateCrc);

} // namespace Tovra::Disk
