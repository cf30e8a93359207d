#include "tovra/src/core/DestinationLayout/SystemIds.h"

#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/PartitionTable/PartitionFlags.h"
#include "tovra/src/core/PartitionTable/PartitionTable.h"
#include "tovra/src/core/PartitionTypes/PartitionTypes.h"

#include "Core/Trace.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr std::int64_t kLargestFat12 = 32713;
constexpr std::int64_t kLargestSmallFat16 = 65535;
constexpr std::int64_t kSmallestFat32 = 525256;
constexpr std::int64_t kLargestFat16 = 4194050;
constexpr std::int64_t kLargestNtFat16 = 8387586;

} // namespace

void CalcDestSystemId(ClonePoint& point, ClonePoint& geometry, ImagePartitionRecord& destination,
                      const ImagePartitionRecord& source)
{
    Core::TraceScope scope("CalcDestSystemId");
    const std::uint8_t s = source.systemId;
    if (!IsFat(s) || IsDiagnosticId(s) || s == 0xEF) {
        destination.systemId = s;
        return;
    }
    const FatSizeOptions& fat = fatSizeOptions();
    const std::int64_t n = destination.sectorCount;
    std::uint8_t c = s & 0x0F;
    // A sector copy keeps its filesystem, so it keeps its FAT type.
    if (source.gflags & CF_SECTOR_COPY) {
        c = xint13SystemId(point, geometry, destination, c);
        destination.systemId = static_cast<std::uint8_t>((s & 0xF0) | c);
        return;
    }
    c = s;
    if (IsFat32(s) || fat.fat32Conversion)
        c = n < kSmallestFat32 ? 0x06 : 0x0B;
    if (IsFat16(c)) {
        const std::int64_t limit =
            (fat.fat64kClusters || (source.gflags & CF_NT_FAT16)) && !fat.fatLimit ? kLargestNtFat16 : kLargestFat16;
        if (n <= kLargestFat12)
            c = 0x01;
        else if (n <= kLargestSmallFat16)
            c = 0x04;
        else if (n > limit && fat.fat32Conversion)
            c = 0x0B;
        else
            c = 0x06;
    }
    c = xint13SystemId(point, geometry, destination, c);
    destination.systemId = static_cast<std::uint8_t>((s & 0xF0) | c);
}

void AssignDestProperties(ClonePoint& point, ClonePoint& geometry, ImagePartitionRecord& destination,
                          const ImagePartitionRecord& source)
{
    Core::TraceScope scope("AssignDestProperties");
    destination.extraProperties = source.extraProperties;
    CalcDestSystemId(point, geometry, destination, source);
}

void set_dst_system_ids(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("set_dst_system_ids");
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::size_t count = std::min(from.partitions.size(), to.partitions.size());
    for (std::size_t i = 0; i < count; ++i)
        CalcDestSystemId(source, destination, to.partitions[i], from.partitions[i]);
}

} // namespace Tovra
