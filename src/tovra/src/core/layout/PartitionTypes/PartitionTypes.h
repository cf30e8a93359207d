// Classifying partitions by system id and by the copy drivers' verdict, and
// the texts by which a partition is shown.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra {

bool IsExtended(std::uint8_t id);
bool IsDiagnosticId(std::uint8_t id);
bool IsFat16(std::uint8_t id);
bool IsFat32(std::uint8_t id);
// Both false for every id while "Tovra::FlagImageAll" is on.
bool IsFat(std::uint8_t id);
bool IsFatHidden(std::uint8_t id);

bool IsFatFormat(const ImagePartitionRecord& entry);
bool IsFat32Partition(const ImagePartitionRecord& entry);
bool IsFatButNotFat32(const ImagePartitionRecord& entry);
bool IsFatDataPartition(const ImagePartitionRecord& entry);

// The text cut to fit the buffer of size bytes, always ended.
void copyPartitionText(const std::string& text, char* buffer, std::size_t size);
void GetPartType(const ImagePartitionRecord& entry, char* buffer, std::size_t size);

// "Tovra::FlagImageAll", default false.
bool imageAllPartitions();

} // namespace Tovra
