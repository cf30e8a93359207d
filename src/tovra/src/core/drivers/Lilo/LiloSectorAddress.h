// LILO's 5-byte disk addresses (CHS or linear) and the sector arithmetic of
// files that the ext restore writes contiguously.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

class ImageDriveRecord;

inline constexpr std::size_t kLiloAddressBytes = 5;

// The device byte says a hard disk, drive 0: (byte 2 AND 0x8F) = 0x80.
bool isFirstHardDiskAddress(const std::uint8_t* address);
// The linear form: device byte AND 0x60 set.
bool isLinearAddress(const std::uint8_t* address);
// The run's sector count (1 for a linear address whose byte 4 holds address bits).
unsigned addressCount(const std::uint8_t* address);

// The absolute sector of an address, CHS with the record's geometry.
std::uint64_t GetSectorAddress(const std::uint8_t* address, const ImageDriveRecord& source);
// sector written into the address with the record's geometry; the device
// byte and the count stay (the count is replaced only by address bits of
// a linear address with device bit 4). A record without geometry leaves a
// CHS address unchanged.
void PutSectorAddress(std::uint8_t* address, std::uint64_t sector, const ImageDriveRecord& destination);

// The partition-relative sector of byteOffset in a file: blocks (count
// pointers, the inode's 15 or an indirect block's) give its block. 0 when
// the block's pointer lies past count.
std::uint64_t inodeSector(const std::uint32_t* blocks, std::size_t count, std::uint64_t byteOffset,
                          std::uint32_t blockSize);
// The same for a file laid out from firstBlock on with its indirect block
// after the twelfth data block.
std::uint64_t inodeSectorContiguous(std::uint32_t firstBlock, std::uint64_t byteOffset, std::uint32_t blockSize);

// The reflected CRC-32 from register 0 without a final complement, its
// bytes reversed; "abc" gives 0xD09865CA.
std::uint32_t liloCrc32(const std::uint8_t* data, std::size_t length);

// The index of the record's partition whose sectors hold sector, or -1.
int PartitionIndexOfSector(const ImageDriveRecord& record, std::uint64_t sector);

} // namespace Tovra
