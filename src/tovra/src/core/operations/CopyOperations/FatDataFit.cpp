#include "tovra/src/core/operations/CopyOperations/FatDataFit.h"

#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/images/ImageFile/PartitionLookAhead.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr std::uint64_t kEntryBytes = 32;
// Directory entry attributes.
enum : std::uint8_t { kVolumeLabel = 0x08, kLongName = 0x0F, kDirectory = 0x10 };

class ImageBytes : public FatRecordSource {
public:
    explicit ImageBytes(TovImage_11& image) : image_(image) {}
    std::uint64_t position() override { return image_.getTovPos(); }
    void setPosition(std::uint64_t position) override { image_.setTovPos(position); }
    std::size_t read(std::uint8_t* bytes, std::size_t count) override { return image_.tovRead(bytes, count); }

private:
    TovImage_11& image_;
};

} // namespace

FatDataFit::FatDataFit(std::uint64_t clusterBytes, bool fat32Root, bool sourceFat32, FatSkipFilter* filter)
    : clusterBytes_(std::max<std::uint64_t>(clusterBytes, 512)), fat32Root_(fat32Root), sourceFat32_(sourceFat32),
      filter_(filter)
{
}

std::uint64_t FatDataFit::clustersOf(std::uint64_t bytes) const
{
    return (bytes + clusterBytes_ - 1) / clusterBytes_;
}

bool FatDataFit::skipped(const std::string& path) const
{
    return std::any_of(skippedDirectories_.begin(), skippedDirectories_.end(),
                       [&](const std::string& d) { return path.compare(0, d.size(), d) == 0; });
}

void FatDataFit::onEntry(const std::string& path, unsigned, const FatDirEntry& e)
{
    if (skipped(path))
        return;
    if (e[0] == 0) {
        // A directory's listing ends: a subdirectory holds its dot entries
        // too and takes a cluster even when empty.
        const std::uint64_t n = slots_[path];
        slots_.erase(path);
        if (path != "\\")
            clusters_ += std::max<std::uint64_t>(clustersOf((n + 2) * kEntryBytes), 1);
        else if (fat32Root_)
            clusters_ += std::max<std::uint64_t>(clustersOf(n * kEntryBytes), 1);
        pendingNames_ = 0;
        return;
    }
    const std::uint8_t attributes = e[11];
    if (e[0] == 0xE5 || e[0] == '.')
        return;
    if (attributes == kLongName) {
        ++pendingNames_;
        return;
    }
    const std::uint64_t names = pendingNames_;
    pendingNames_ = 0;
    if ((attributes & kVolumeLabel) != 0)
        return;
    const bool directory = (attributes & kDirectory) != 0;
    if (filter_ != nullptr && filter_->QrIgnoreFile(path, e.data())) {
        if (directory)
            skippedDirectories_.push_back(path + fatPathName(e) + "\\");
        return;
    }
    slots_[path] += names + 1;
    if (directory)
        return;
    std::uint32_t start = Core::loadLittleEndian16(e.data() + 26);
    if (sourceFat32_)
        start |= std::uint32_t{Core::loadLittleEndian16(e.data() + 20)} << 16;
    if (start != 0)
        clusters_ += clustersOf(fatEntrySize(e));
}

void refuseFatDataThatDoesNotFit(TovImage_11& image, ClonePoint& destination, std::size_t from, std::size_t to)
{
    Core::TraceScope scope("refuseFatDataThatDoesNotFit");
    const ImagePartitionRecord& entry = image.getPartition(from);
    const ImageDriveRecord& target = destination.getDriveRecord();
    const ImagePartitionRecord& part = target.partitions.at(to);
    const FatKind kind = destinationFatKind(part.systemId, entry.gflags);
    if (kind == FatKind::None || part.sectorCount <= 0)
        return;
    const PartitionLookAhead look(image, entry, kHeaderFatPartition);
    if (!look.found())
        return;
    const std::uint8_t* header = look.header();
    ImageBytes bytes(image);
    const int level = decodeDumpHeader(header).compression;
    const std::uint64_t start = image.getTovPos();
    BPBX source;
    {
        FatRecordReader boot(bytes, level, image.imageKey());
        boot.CloneReceiveBoot();
        GetBPBX(source, boot.data());
    }

    // The destination's clusters as the FAT driver lays them out.
    const auto perSector = static_cast<std::uint32_t>(std::max<std::int64_t>(bytesPerSectorOf(target) / 512, 1));
    const auto first = static_cast<std::uint64_t>(std::max<std::int64_t>(part.firstSector, 0));
    FatPartInfo layout;
    init_dst_bpbx(layout, source, kind, first * perSector, static_cast<std::uint64_t>(part.sectorCount) * perSector,
                  target.sectorsPerTrack, std::max<std::uint16_t>(target.heads, 1), static_cast<std::uint32_t>(first),
                  largeFat16Clusters(entry.gflags), perSector);
    const std::uint64_t room = layout.clusters * layout.ClusterSize;

    // Clusters no larger than the source's hold what the source uses in
    // no more bytes: the walk is spared.
    const std::uint64_t sourceCluster = std::uint64_t{source.sectorsPerCluster} * std::max<std::uint16_t>(source.bytesPerSector, 512);
    const std::uint64_t used = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorsUsed, 0)) *
                               static_cast<std::uint64_t>(diskSectorSizeOf(image.getDriveRecord()));
    if (entry.sectorsUsed > 0 && used <= room && layout.ClusterSize <= sourceCluster)
        return;

    FatSkipFilter filter(image.get(Utilities::Keys::kSkipFile), static_cast<unsigned>(from + 1));
    FatDataFit fit(layout.ClusterSize, layout.FatType == 32, source.isFat32 != 0, &filter);
    image.setTovPos(start);
    FatRecordReader reader(bytes, level, image.imageKey());
    reader.expectReservedCrc(reservedRecordCrc(entry));
    FatStreamOptions options;
    options.fat32 = source.isFat32 != 0;
    options.crcRecords = header[8] != 0;
    options.shortRecords = header[9] != 0;
    readFatPartitionStream(reader, options, fit);
    if (fit.clusters() > layout.clusters) {
        raiseUsageError(static_cast<int>(ERROR_TARGET_FAT_PARTITION_TOO_SMALL));
    }
}

} // namespace Tovra
