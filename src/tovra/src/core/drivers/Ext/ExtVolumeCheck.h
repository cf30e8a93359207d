// The damage an ext volume's own checker finds before it looks at any
// inode: superblock counts that do not fit the partition or each other,
// an inode size no inode table holds, group descriptors that place a
// group's bitmaps or inode table outside its blocks or over other
// metadata. A volume with such damage is never copied file by file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra::Ext {

class WalkHoldings;

// What is wrong with the superblock (1024 bytes, magic already checked),
// empty when nothing is; partitionBytes 0 sets no bound from the partition.
std::string superBlockDamage(const std::uint8_t* superblock, std::uint64_t partitionBytes);

// The group count and the bytes of the descriptor table of a superblock
// without damage.
std::uint32_t groupCount(const std::uint8_t* superblock);
std::uint64_t descriptorTableBytes(const std::uint8_t* superblock);

// What is wrong with the descriptor table (descriptorTableBytes of it) of
// a superblock without damage; empty when nothing is.
std::string descriptorDamage(const std::uint8_t* superblock, const std::uint8_t* table, std::size_t bytes);

// What an inode in use holds that the volume's checker passes and the file
// copy cannot rebuild, empty when none does: an extended attribute's value
// inode on a volume without ea_inode, or a translator on a volume the Hurd
// made. For a volume without damage. Given holdings, the inodes in use it
// read are held there for the walks after it.
std::string untakenInodes(Disk::BlockDevice& device, const std::uint8_t* superblock, WalkHoldings* held = nullptr);

// Both, the table read from the partition's device.
std::string volumeDamage(Disk::BlockDevice& device, const std::uint8_t* superblock);

} // namespace Tovra::Ext
