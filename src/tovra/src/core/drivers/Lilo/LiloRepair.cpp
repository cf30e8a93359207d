#include "tovra/src/core/drivers/Lilo/LiloRepair.h"

#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Lilo/LiloClass.h"
#include "tovra/src/core/drivers/Lilo/LiloSectorAddress.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

namespace {

enum class LiloVersion { Pre22, V22_0, V22_3, V22_5, V22_5x };

std::shared_ptr<LiloClass> makeVersion(LiloVersion version, ClonePoint& source, ClonePoint& destination,
                                       int mapPartition, const std::uint8_t* bootSector)
{
    switch (version) {
    case LiloVersion::Pre22:
        return std::make_shared<LiloClass_Pre_22>(source, destination, mapPartition, bootSector);
    case LiloVersion::V22_0:
        return std::make_shared<LiloClass_22_0>(source, destination, mapPartition, bootSector);
    case LiloVersion::V22_3:
        return std::make_shared<LiloClass_22_3>(source, destination, mapPartition, bootSector);
    case LiloVersion::V22_5:
        return std::make_shared<LiloClass_22_5>(source, destination, mapPartition, bootSector);
    case LiloVersion::V22_5x:
        break;
    }
    return std::make_shared<LiloClass_22_5_x>(source, destination, mapPartition, bootSector);
}

} // namespace

std::shared_ptr<LiloClass> TestForLilo(ClonePoint& source, ClonePoint& destination, const std::uint8_t* bootSector)
{
    Core::TraceScope scope("TestForLilo");
    if (source.get(Utilities::Keys::kNoWrite) || source.get(Utilities::Keys::kFlagNoLilo))
        return {};
    const ImageDriveRecord& from = source.getDriveRecord();
    const std::uint8_t* sector = bootSector != nullptr ? bootSector : from.mbr.data();
    const int header = FindLiloHeader(sector);
    if (header < 0)
        return {};
    const std::uint8_t* s = sector + header;
    const std::uint32_t v = (std::uint32_t{s[8]} << 16) | (std::uint32_t{s[9]} << 8);
    LiloVersion version = LiloVersion::V22_5x;
    std::size_t offset = 37;
    int zeroByte = 10;
    if (v <= 0x15FFFF) {
        version = LiloVersion::Pre22;
        offset = 48;
        zeroByte = 14;
    } else if (v <= 0x1602FF) {
        version = LiloVersion::V22_0;
        offset = 57;
    } else if (v <= 0x1604FF) {
        version = LiloVersion::V22_3;
        offset = 44;
    } else if (v == 0x160500) {
        version = LiloVersion::V22_5;
    }
    if (v >= 0x160500 && (!isFirstHardDiskAddress(s + 32) || !isFirstHardDiskAddress(s + 37))) {
        version = LiloVersion::V22_5x;
        offset = 25;
        zeroByte = -1;
    }
    if (zeroByte >= 0 && s[zeroByte] != 0)
        return {};
    if (!isFirstHardDiskAddress(s + offset))
        return {};
    const int index = PartitionIndexOfSector(from, GetSectorAddress(s + offset, from));
    if (index < 0)
        return {};
    return makeVersion(version, source, destination, index + 1, bootSector);
}

void LiloClass::GetLiloData(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, int partitionIndex)
{
    Core::TraceScope scope("LiloClass", "GetLiloData");
    if (gathered || mapPartition == 0 || partitionIndex < 0)
        return;
    writtenPartitionStart = destinationPartitionStart(*destinationPoint, static_cast<std::size_t>(partitionIndex));
    const bool mapHere = partitionIndex + 1 == mapPartition;
    if (entries.empty()) {
        ProcessLiloConf(copier, filesystem);
        if (!entries.empty() && bootFileCount > 0) {
            ProcessMapFile(copier, filesystem, mapHere);
            gathered = true;
            return;
        }
    }
    if (!mapHere)
        return;
    blockSize = copier.getBlockSize();
    k = blockSize / 512;
    if (!entries.empty())
        ProcessMapFile(copier, filesystem, true);
    else
        ListFiles(copier, filesystem, 2);
}

void GetLiloData(LiloClass& lilo, Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, int partitionIndex)
{
    lilo.GetLiloData(copier, filesystem, partitionIndex);
}

void FixupLilo(LiloHolder& holder)
{
    Core::TraceScope scope("FixupLilo");
    if (const std::shared_ptr<LiloClass>& lilo = holder.masterBootRecord) {
        lilo->Fixup();
        lilo->sourcePoint->set(Utilities::Keys::kForceDiskSignaturePreserve, true);
        lilo->destinationPoint->set(Utilities::Keys::kForceDiskSignaturePreserve, true);
    }
    if (holder.partitionBootSector)
        holder.partitionBootSector->Fixup();
}

} // namespace Tovra
