/*
 * Formats a volume, or tests whether it could be formatted, for one FAT type. Both paths have the
 * standard formatter work out the parameters and then build a boot sector from them; only the real
 * format goes on to write. Failures reported by these steps come back as false with the reason in
 * status.
 */
#include "Filesystem/Fat/FatFormatFacet.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Filesystem/Fat/XFatError.h"

namespace Tovra::Filesystem {

FatFormatFacet::FatFormatFacet(std::shared_ptr<FatStandardFormatter> formatter, FilesystemFormatType type)
    : formatter_(std::move(formatter)), type_(type)
{
}

// The type argument is ignored: the formatter given at construction decides. partitionFormat is
// set only on success.
bool FatFormatFacet::format(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType,
                            const std::u16string& label, std::uint64_t clusterSize, const std::uint8_t* bootCode,
                            std::size_t bootCodeLength, const std::uint8_t* extraBootCode, std::size_t extraLength,
                            std::int32_t& partitionFormat)
{
    Core::TraceScope scope("FatFormatFacet", "format");
    FatFormatParameters parameters;
    if (!formatter_->getFormatParameters(status, volume, label, clusterSize, bootCode, bootCodeLength, extraBootCode,
                                         extraLength, parameters))
        return false;
    FatFormatter formatter(parameters);
    FatBpb bpb;
    // Comes before the format so that unusable parameters are refused first; it also fills the bpb
    // that partitionFormat is derived from.
    if (!formatter.buildBootSector(status, bpb))
        return false;
    try {
        // FAT errors become a status here; other exceptions reach the caller.
        formatter.format(false);
    } catch (const XFatError& error) {
        status = error.getStatus();
        return false;
    }
    partitionFormat = FatFormatter::partitionFormat(bpb);
    status.set(FilesystemStatus::fsOk);
    return true;
}

// Does not call format. The label and boot code are left empty, so the answer covers the volume
// and cluster size only.
bool FatFormatFacet::checkFormatPossible(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType,
                                         std::uint64_t clusterSize, std::uint64_t& unusedBytes)
{
    Core::TraceScope scope("FatFormatFacet", "checkFormatPossible");
    FatFormatParameters parameters;
    if (!formatter_->getFormatParameters(status, volume, u"", clusterSize, nullptr, 0, nullptr, 0, parameters))
        return false;
    const FatFormatter formatter(parameters);
    FatBpb bpb;
    if (!formatter.buildBootSector(status, bpb))
        return false;
    const std::shared_ptr<Disk::BlockDevice> device = volume->getBlockDevice();
    // Space the file system would leave at the end of the device: 100,003 blocks of 512 bytes with
    // 100,000 sectors in use give 1536. Sectors and blocks are taken as the same size.
    unusedBytes = (device->getBlockCount() - bpb.getTotalSectors()) * device->getBytesPerBlock();
    status.set(FilesystemStatus::fsOk);
    return true;
}

// The three facets differ only in the formatter and type they pass on; each makes its own
// formatter.
Fat12FormatFacet::Fat12FormatFacet()
    : FatFormatFacet(std::make_shared<FatStandardFormatter>(FatStandardFormatter::fat12()), fsfFat12)
{
}

Fat16FormatFacet::Fat16FormatFacet()
    : FatFormatFacet(std::make_shared<FatStandardFormatter>(FatStandardFormatter::fat16()), fsfFat16)
{
}

Fat32FormatFacet::Fat32FormatFacet()
    : FatFormatFacet(std::make_shared<FatStandardFormatter>(FatStandardFormatter::fat32()), fsfFat32)
{
}

} // namespace Tovra::Filesystem
