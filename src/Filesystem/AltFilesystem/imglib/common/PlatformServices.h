// Operating-system services of the portable library.
#pragma once

#include <cstdint>
#include <string>

// Enables or disables a privilege of the process token; true only when
// every call succeeded and the privilege was really assigned.
bool EnablePrivilege(const char* name, int enable);
// Total and available physical memory in bytes.
void GetMemoryStatus(std::uint64_t& total, std::uint64_t& available);
// The device name of a partition of a disk device (0: the device itself).
std::string PartitionDeviceName(const std::string& device, std::uint32_t partition);
// The number that ends a device name ("/dev/sda12" gives 12).
std::uint32_t TrailingNumber(const std::string& device, std::uint32_t& number);
std::uint32_t ByteSwap32(std::uint32_t value);
