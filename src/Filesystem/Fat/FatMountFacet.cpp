#include "Filesystem/Fat/FatMountFacet.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/Fat12VolumeIntegrity.h"
#include "Filesystem/Fat/Fat1632VolumeIntegrity.h"
#include "Filesystem/Fat/Fat32FreeSpaceMetaData.h"
#include "Filesystem/Fat/Fat32TableParser.h"
#include "Filesystem/Fat/Fat32XPTableParser.h"
#include "Filesystem/Fat/FatBlockServer.h"
#include "Filesystem/Fat/FatClusterServer.h"
#include "Filesystem/Fat/FatFreeClusterServer.h"
#include "Filesystem/Fat/FatProprietaryFilesystem.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/FatRootDirectoryStream.h"
#include "Filesystem/Fat/FatTableChunkManagerMounted.h"
#include "Filesystem/Fat/FatTableChunkOwnerMounted.h"
#include "Filesystem/Fat/FatTableSet.h"
#include "Filesystem/Fat/FatTypeParts.h"
#include "Filesystem/Fat/XFatError.h"
#include "Filesystem/Status/ErrorFilesystemError.h"

#include <vector>

namespace Tovra::Filesystem {

namespace {

std::uint32_t typeOfClusters(std::uint32_t clusters)
{
    return clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
}

} // namespace

FileBasedFilesystemRef FatMountFacet::mount(FilesystemStatus& status, const VolumeRef& volume,
                                            const FilesystemInfoRef& info, std::int32_t mountType,
                                            std::int32_t forceType)
{
    Core::TraceScope scope(className_, "mount");
    try {
        return build(status, volume, info, mountType, forceType);
    } catch (const XFatError& error) {
        status = error.getStatus();
    } catch (const Core::XRuntime& error) {
        status = FilesystemStatus(FilesystemStatus::fsBadMedium, error.getError());
    }
    return {};
}

FileBasedFilesystemRef FatMountFacet::build(FilesystemStatus& status, const VolumeRef& volume,
                                            const FilesystemInfoRef& info, std::int32_t mountType,
                                            std::int32_t forceType)
{
    const std::shared_ptr<Disk::BlockDevice> device = volume->getBlockDevice();
    const std::uint64_t blockBytes = device->getBytesPerBlock();
    if (blockBytes < 512 || blockBytes > 4096) {
        status.set(FilesystemStatus::fsNotRecognized);
        return {};
    }
    std::vector<std::uint8_t> block(blockBytes, 0);
    device->read(0, 1, block.data());
    FatVolumeGraph graph(volume, FatBpb(block.data()));
    FatBpb& bpb = graph.bpb;
    if (!bpb.isFat(device->getBlockCount()) || typeOfClusters(bpb.getDataClusterCount()) != fatType_ ||
        bpb.getBytesPerSector() != blockBytes) {
        status.set(FilesystemStatus::fsNotRecognized);
        return {};
    }
    if (fatType_ == 32 && bpb.getVersion() != 0) {
        status.set(FilesystemStatus::fsVersionNotSupported);
        return {};
    }
    graph.readOnly = std::make_shared<FatReadOnlyEnforcer>(mountType == mountReadOnly);
    const std::uint8_t* ro = graph.readOnly->flag();
    const std::uint32_t clusters = bpb.getDataClusterCount();
    graph.blockServer = std::make_shared<FatBlockServer>(ro, device, bpb.getTotalSectors());
    graph.parser = FatTypeParts::makeTableParser(fatType_, blockBytes);
    const bool fat32 = fatType_ == 32;
    graph.chunkOwner = std::make_shared<FatTableChunkOwnerMounted>(blockBytes * graph.parser->getSectorsPerChunk());
    graph.chunkManager = std::make_shared<FatTableChunkManagerMounted>(
        *graph.blockServer, bpb.getFatCount(), fat32 ? bpb.getActiveFat() : 0, fat32 ? bpb.isFatMirrored() : true,
        bpb.getReservedSectorCount(), bpb.getSectorsPerFat(), graph.parser->getSectorsPerChunk());
    graph.tableSet = std::make_shared<FatTableSet>(graph.chunkOwner, graph.chunkManager, graph.parser, ro, blockBytes,
                                                   std::uint64_t{clusters} + 2);
    if (fatType_ == 12) {
        graph.integrity = std::make_shared<Fat12VolumeIntegrity>();
    } else if (fatType_ == 16) {
        graph.integrity = std::make_shared<Fat1632VolumeIntegrity>(*graph.tableSet, ro, 0x8000, 0x4000);
    } else if (Fat32XPTableParser::isXpLayout(graph.tableSet->getEntry(1))) {
        graph.integrity = std::make_shared<Fat1632VolumeIntegrity>(*graph.tableSet, ro, 0x80000000, 0x40000000);
    } else {
        graph.parser = std::make_shared<Fat32TableParser>(blockBytes);
        graph.tableSet->setParser(graph.parser);
        graph.integrity = std::make_shared<Fat1632VolumeIntegrity>(*graph.tableSet, ro, 0x08000000, 0x04000000);
    }
    if (fatType_ != 12 && forceType == forceNone) {
        if (!graph.integrity->getCleanlyShutdown()) {
            status.set(FilesystemStatus::fsMayNotBeConsistent);
            return {};
        }
        if (!graph.integrity->getNoHardError()) {
            status.set(FilesystemStatus::fsBadMedium);
            return {};
        }
    }
    graph.classifier = FatTypeParts::makeEntryClassifier(fatType_, clusters);
    if (fat32)
        graph.fsInfo =
            std::make_shared<Fat32FreeSpaceMetaData>(*graph.blockServer, *graph.classifier, bpb.getFsInfoSector());
    graph.freeClusters =
        std::make_shared<FatFreeClusterServer>(*graph.tableSet, *graph.classifier, ro, graph.fsInfo.get());
    graph.clusterServer = std::make_shared<FatClusterServer>(*graph.blockServer, ro, bpb.getFirstDataSector(), clusters,
                                                             bpb.getSectorsPerCluster());
    if (!fat32)
        graph.rootRegion = std::make_shared<FatRootDirectoryStream>(
            *graph.blockServer, ro, bpb.getFirstDataSector() - bpb.getRootDirectorySectors(),
            bpb.getRootDirectorySectors());
    graph.rootCluster = fat32 ? bpb.getRootCluster() : 0;
    status.set(FilesystemStatus::fsOk);
    if (info)
        info->formatType = fatType_ == 12 ? fsfFat12 : fatType_ == 16 ? fsfFat16 : fsfFat32;
    return std::make_shared<FatProprietaryFilesystem>(std::move(graph), info);
}

} // namespace Tovra::Filesystem
