#include "Filesystem/Fat/FatProprietaryFilesystem.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Filesystem/Fat/Fat32FreeSpaceMetaData.h"
#include "Filesystem/Fat/FatAdapterCall.h"
#include "Filesystem/Fat/FatBlockServer.h"
#include "Filesystem/Fat/FatClusterChainServer.h"
#include "Filesystem/Fat/FatClusterServer.h"
#include "Filesystem/Fat/FatClusterStreamServer.h"
#include "Filesystem/Fat/FatDirectory.h"
#include "Filesystem/Fat/FatDirectoryEntryServer.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamServer.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatDirectoryServer.h"
#include "Filesystem/Fat/FatDirectoryStream.h"
#include "Filesystem/Fat/FatDirectoryTreeClusters.h"
#include "Filesystem/Fat/FatEntryClassifier.h"
#include "Filesystem/Fat/FatFreeClusterServer.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Filesystem/Fat/FatProprietaryDirectoryRoot.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/FatTableChunkManager.h"
#include "Filesystem/Fat/FatTableChunkOwner.h"
#include "Filesystem/Fat/FatTableParser.h"
#include "Filesystem/Fat/FatTableSet.h"
#include "Filesystem/Fat/FatVolumeIntegrity.h"
#include "Filesystem/Fat/FatVolumeResizer.h"
#include "Filesystem/Status/FilesystemErrorClassifier.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatProprietaryFilesystem";
constexpr const char kNoName[] = "NO NAME    ";

std::shared_ptr<Utilities::StringConverter> oemConverter()
{
    return Utilities::makeStringConverter(static_cast<std::int32_t>(Utilities::getCodePageIdServer().oemCodePage()));
}

} // namespace

FatProprietaryFilesystem::FatProprietaryFilesystem(FatVolumeGraph graph, FilesystemInfoRef info)
    : graph_(std::move(graph)), info_(std::move(info))
{
    Core::TraceScope scope(kClass, "ctor");
    const std::uint8_t* ro = graph_.readOnly->flag();
    names_ = std::make_unique<FatNameHelper>(oemConverter());
    chains_ = std::make_unique<FatClusterChainServer>(*graph_.tableSet, *graph_.freeClusters, *graph_.classifier, ro);
    clusterStreams_ = std::make_unique<FatClusterStreamServer>(*graph_.clusterServer, *graph_.freeClusters, *chains_,
                                                               ro, graph_.rootRegion);
    entryStreams_ = std::make_unique<FatDirectoryEntryStreamServer>(*clusterStreams_, ro);
    namedClusters_ = std::make_unique<FatDirectoryTreeClusters>(*entryStreams_, *graph_.classifier, graph_.rootCluster);
    chains_->setNamedClusters(namedClusters_.get());
    directories_ = std::make_unique<FatDirectoryServer>(*entryStreams_, *names_, ro, graph_.rootCluster);
    entries_ = std::make_unique<FatDirectoryEntryServer>(*clusterStreams_, *graph_.freeClusters, ro);
    adapterServers_ = {clusterStreams_.get(), entries_.get(), directories_.get(), names_.get(), &stickyError_};
    rootHandle_ = directories_->getDirectory(0);
    root_ = std::make_shared<FatProprietaryDirectoryRoot>(adapterServers_, rootHandle_);
    dirtyAtMount_ = !(graph_.integrity->getCleanlyShutdown() && graph_.integrity->getNoHardError());

    std::string label = rootHandle_->get()->getVolumeLabel();
    if (label.empty() && std::memcmp(graph_.bpb.getVolumeLabel(), kNoName, 11) != 0)
        label = names_->convertLabelFromStorageFormat(graph_.bpb.getVolumeLabel());
    if (!label.empty())
        volumeName_ = names_->getEquivalentLongName(label);
    if (info_)
        info_->volumeName = volumeName_;
}

FatProprietaryFilesystem::~FatProprietaryFilesystem()
{
    Core::TraceScope scope(kClass, "dtor");
    root_.reset();
    rootHandle_.reset();
    entries_.reset();
    directories_.reset();
    chains_->setNamedClusters(nullptr);
    namedClusters_.reset();
    entryStreams_.reset();
    clusterStreams_.reset();
    chains_.reset();
}

DirectoryEntryRef FatProprietaryFilesystem::getRootDirectory()
{
    return root_;
}

void FatProprietaryFilesystem::setChkdskBit(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    fatAdapterCall(status, [&] { graph_.integrity->setCleanlyShutdown(false); });
}

std::ostream& FatProprietaryFilesystem::diagnosticDisplay(std::ostream& out)
{
    graph_.bpb.diagnosticDisplay(out);
    return out;
}

void FatProprietaryFilesystem::promoteReadOnlyToReadWrite(FilesystemStatus& status)
{
    graph_.readOnly->setReadOnly(false);
    status.set(FilesystemStatus::fsOk);
}

std::int32_t FatProprietaryFilesystem::getMountType()
{
    return *graph_.readOnly->flag() != 0 ? mountReadOnly : mountReadWrite;
}

bool FatProprietaryFilesystem::checkConsistency(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    return !dirtyAtMount_;
}

std::uint64_t FatProprietaryFilesystem::getClusterSize()
{
    return std::uint64_t{graph_.bpb.getBytesPerSector()} * graph_.bpb.getSectorsPerCluster();
}

std::int64_t FatProprietaryFilesystem::getTotalBytes(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    return static_cast<std::int64_t>(getClusterSize() * graph_.bpb.getDataClusterCount());
}

std::int64_t FatProprietaryFilesystem::getFreeBytes(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    return fatAdapterCall(status, std::int64_t{0}, [&] {
        return static_cast<std::int64_t>(getClusterSize() * graph_.freeClusters->getFreeClusterCount());
    });
}

ResizeLimits FatProprietaryFilesystem::getResizeLimits()
{
    FilesystemStatus status;
    const auto total = static_cast<std::uint64_t>(getTotalBytes(status));
    const auto free = static_cast<std::uint64_t>(getFreeBytes(status));
    return FatVolumeResizer(graph_, 0).getLimits(total, std::min(free, total));
}

bool FatProprietaryFilesystem::canResize(std::int64_t newSize)
{
    return FatVolumeResizer(graph_, 0).canResize(newSize);
}

void FatProprietaryFilesystem::getResizeExtents(std::int64_t newSize, std::vector<ResizeExtent>& extents)
{
    FatVolumeResizer(graph_, getRootDirectoryClusterCount()).getExtentsToVacate(newSize, extents);
}

bool FatProprietaryFilesystem::resize(std::int64_t newSize)
{
    Core::TraceScope scope(kClass, "resize");
    FatReadOnlyEnforcer::check(graph_.readOnly->flag());
    if (newSize == graph_.bpb.getTotalSectors())
        return true;
    flush();
    if (!FatVolumeResizer(graph_, getRootDirectoryClusterCount()).resize(newSize))
        return false;
    writeBootSector();
    // The servers still hold the old layout: nothing more goes through them.
    resized_ = true;
    graph_.readOnly->setReadOnly(true);
    return true;
}

void FatProprietaryFilesystem::setPartitionOffset(const Utilities::PropertySet& volumeProperties)
{
    Core::TraceScope scope(kClass, "setPartitionOffset");
    FatReadOnlyEnforcer::check(graph_.readOnly->flag());
    const Disk::VolumeProperties properties(volumeProperties);
    const std::uint64_t blockBytes = graph_.volume->getBlockDevice()->getBytesPerBlock();
    Core::storeLittleEndian32(graph_.bpb.data() + 0x1C, static_cast<std::uint32_t>(properties.getStart() / blockBytes));
    writeBootSector();
}

void FatProprietaryFilesystem::reserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount)
{
    Core::TraceScope scope(kClass, "reserveClusterExtent");
    FatReadOnlyEnforcer::check(graph_.readOnly->flag());
    if (firstCluster < 0 || clusterCount < 0)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsInvalidArgument, "Cluster extent before the data area");
    // Only the free clusters are taken, each free run as a chain of its own,
    // and kept in mind: those in use stay their files' when it is given back.
    const std::uint64_t end = clusterEntryEnd(firstCluster, clusterCount);
    FatTableSet& table = *graph_.tableSet;
    for (std::uint64_t at = static_cast<std::uint64_t>(firstCluster) + 2; at < end;) {
        std::uint64_t run = 0;
        if (!table.find(0, run, at, false) || run >= end)
            break;
        const std::uint32_t length = table.getRunLength(run, 0, true, static_cast<std::uint32_t>(end - run));
        graph_.freeClusters->setClustersUsed(static_cast<std::uint32_t>(run), length);
        reservedRuns_.emplace_back(static_cast<std::uint32_t>(run), length);
        at = run + length;
    }
}

void FatProprietaryFilesystem::unreserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount)
{
    Core::TraceScope scope(kClass, "unreserveClusterExtent");
    FatReadOnlyEnforcer::check(graph_.readOnly->flag());
    if (firstCluster < 0 || clusterCount < 0)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsInvalidArgument, "Cluster extent before the data area");
    const std::uint64_t first = static_cast<std::uint64_t>(firstCluster) + 2;
    const std::uint64_t end = clusterEntryEnd(firstCluster, clusterCount);
    const std::uint32_t endOfChain = graph_.classifier->getEndOfChainMarker();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
    for (const auto& [start, length] : reservedRuns_) {
        const std::uint64_t low = std::max<std::uint64_t>(start, first);
        const std::uint64_t high = std::min<std::uint64_t>(std::uint64_t{start} + length, end);
        if (low >= high) {
            kept.emplace_back(start, length);
            continue;
        }
        graph_.freeClusters->setClustersFree(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high - low));
        // The part before keeps a chain of its own; the part after still ends in the marker.
        if (start < low) {
            graph_.tableSet->setEntry(low - 1, endOfChain);
            kept.emplace_back(start, static_cast<std::uint32_t>(low - start));
        }
        if (high < std::uint64_t{start} + length)
            kept.emplace_back(static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(start + length - high));
    }
    reservedRuns_.swap(kept);
}

std::uint64_t FatProprietaryFilesystem::clusterEntryEnd(std::int64_t firstCluster, std::int64_t clusterCount) const
{
    // Clusters past the data area are no one's to take or give back.
    const std::uint64_t dataEnd = std::uint64_t{graph_.bpb.getDataClusterCount()} + 2;
    const std::uint64_t first = static_cast<std::uint64_t>(firstCluster) + 2;
    return first >= dataEnd ? first : std::min(dataEnd, first + static_cast<std::uint64_t>(clusterCount));
}

FilesystemFormatType FatProprietaryFilesystem::getFilesystemFormat()
{
    const std::uint32_t clusters = graph_.bpb.getDataClusterCount();
    return clusters < 4085 ? fsfFat12 : clusters < 65525 ? fsfFat16 : fsfFat32;
}

void FatProprietaryFilesystem::flush()
{
    Core::TraceScope scope(kClass, "flush");
    if (resized_)
        return;
    try {
        entries_->flush();
        directories_->flush();
        entryStreams_->flush();
        clusterStreams_->flush();
        graph_.freeClusters->flush();
        graph_.tableSet->flush();
        // A volume only read keeps its boot sectors as they are (a stale
        // backup FSInfo among them).
        if (getMountType() == mountReadWrite && graph_.blockServer->hasWritten()) {
            writeBootSector();
            graph_.blockServer->clearWritten();
        }
    } catch (const XFatError& error) {
        stickyError_.record(error.getStatus());
        throw;
    } catch (const Core::GeneralException& error) {
        stickyError_.record(FilesystemStatus(FilesystemStatus::fsDeviceError));
        throw;
    }
    // A failure met where no caller could hear of it keeps failing the volume.
    if (stickyError_.isSet())
        raiseFatError(TOVRA_HERE, stickyError_.get().code(), "An earlier write-back of the volume failed");
}

void FatProprietaryFilesystem::writeBootSector()
{
    Core::TraceScope scope(kClass, "writeBootSector");
    FatReadOnlyEnforcer::check(graph_.readOnly->flag());
    const std::uint64_t bytes = graph_.blockServer->getBytesPerSector();
    std::vector<std::uint8_t> sector(bytes, 0);
    std::memcpy(sector.data(), graph_.bpb.data(), 512);
    graph_.blockServer->write(0, 1, sector.data(), false, false);
    // FAT32 keeps sectors 0 to 2 again at the backup sector: kept equal.
    const std::uint32_t backup = graph_.bpb.getBackupBootSector();
    if (getFilesystemFormat() == fsfFat32 && backup != 0 && backup + 3 <= graph_.bpb.getReservedSectorCount()) {
        std::vector<std::uint8_t> rest(bytes * 2, 0);
        graph_.blockServer->read(1, 2, rest.data(), true);
        graph_.blockServer->write(backup, 1, sector.data(), false, false);
        graph_.blockServer->write(backup + 1, 2, rest.data(), false, false);
    }
}

void FatProprietaryFilesystem::getBadClusters(std::vector<std::pair<std::int64_t, std::int64_t>>& runs)
{
    const std::uint64_t count = graph_.tableSet->getEntryCount();
    const std::uint32_t bad = graph_.classifier->getBadClusterMarker();
    for (std::uint64_t index = 2; index < count;) {
        if (graph_.tableSet->getEntry(index) != bad) {
            ++index;
            continue;
        }
        const std::uint32_t run = graph_.tableSet->getRunLength(index, bad, true, 0xFFFFFFFF);
        runs.emplace_back(static_cast<std::int64_t>(index), run);
        index += run == 0 ? 1 : run;
    }
}

namespace {

// One test of a range: a verify on a fixed disk, else a read, past the
// cache. False when the device reports failure or a media error; any other
// error ends the scan.
bool rangeReadable(Disk::BlockDevice& device, std::uint64_t start, std::uint64_t count, std::uint8_t* buffer)
{
    const Disk::DiskDriveDescriptor* drive = device.getDiskDrive();
    try {
        if (drive != nullptr && drive->getMediaType() == Disk::DiskDriveDescriptor::kFixedDisk)
            return device.verifyDevice(start, count, true);
        return device.read(start, count, buffer, true);
    } catch (const Core::XRuntime& error) {
        if (error.getError() &&
            FilesystemErrorClassifier().classify(*error.getError()) == FilesystemStatus::fsDeviceError)
            return false;
        throw;
    }
}

} // namespace

void FatProprietaryFilesystem::scanForBadClusters()
{
    Core::TraceScope scope(kClass, "scanForBadClusters");
    constexpr std::uint64_t kGroup = 256;
    const std::shared_ptr<Disk::BlockDevice> device = graph_.volume->getBlockDevice();
    const std::uint64_t perCluster = graph_.bpb.getSectorsPerCluster();
    std::vector<std::uint8_t> buffer(perCluster * device->getBytesPerBlock() * kGroup);
    const std::uint64_t base = getClusterBaseInSectors();
    FatTableSet& table = *graph_.tableSet;
    const FatEntryClassifier& classifier = *graph_.classifier;
    const std::uint64_t clusters = table.getEntryCount() - 2;
    for (std::uint64_t first = 0; first < clusters; first += kGroup) {
        const std::uint64_t count = std::min(kGroup, clusters - first);
        if (classifier.isBad(table.getEntry(first + 2)) ||
            rangeReadable(*device, base + first * perCluster, count * perCluster, buffer.data()))
            continue;
        for (std::uint64_t i = first; i < first + count; ++i) {
            const auto cluster = static_cast<std::uint32_t>(i + 2);
            if (classifier.classify(table.getEntry(cluster)) != Free ||
                rangeReadable(*device, base + i * perCluster, perCluster, buffer.data()))
                continue;
            graph_.freeClusters->setClusterBad(cluster, classifier.getBadClusterMarker());
        }
    }
}

void FatProprietaryFilesystem::replaceFatTableChunkOwner(std::shared_ptr<FatTableChunkOwner> owner)
{
    Core::TraceScope scope(kClass, "replaceFatTableChunkOwner");
    const std::uint64_t needed = graph_.blockServer->getBytesPerSector() * graph_.parser->getSectorsPerChunk();
    for (const auto& chunk : owner->getChunks())
        if (chunk->capacity < needed)
            raiseFatError(TOVRA_HERE, FilesystemStatus::fsInvalidArgument, "FAT chunks too small for the table");
    graph_.tableSet->flush();
    if (!savedChunkOwner_)
        savedChunkOwner_ = graph_.chunkOwner;
    graph_.tableSet->attachChunkOwner(owner);
    graph_.chunkOwner = std::move(owner);
}

void FatProprietaryFilesystem::restoreFatTableChunkOwner()
{
    Core::TraceScope scope(kClass, "restoreFatTableChunkOwner");
    if (!savedChunkOwner_)
        return;
    graph_.tableSet->flush();
    graph_.tableSet->attachChunkOwner(savedChunkOwner_);
    graph_.chunkOwner = std::move(savedChunkOwner_);
    savedChunkOwner_.reset();
}

void FatProprietaryFilesystem::doSetVolumeName(FilesystemStatus& status, const std::u16string& label)
{
    Core::TraceScope scope(kClass, "doSetVolumeName");
    status.set(FilesystemStatus::fsOk);
    fatAdapterCall(status, [&] {
        FatDirectory& root = *rootHandle_->get();
        std::uint8_t stored[FatNameHelper::kStoredLength];
        if (!label.empty()) {
            bool lossy = false;
            const std::string oem = names_->getEquivalentShortName(label, false, &lossy);
            if (!names_->isValidLongName(label) || !names_->isValidShortName(oem, false)) {
                status.set(FilesystemStatus::fsInvalidPath);
                return;
            }
            root.setVolumeLabel(oem);
            names_->convertShortNameToStorageFormat(oem, stored);
        } else {
            FatReadOnlyEnforcer::check(graph_.readOnly->flag());
            root.deleteVolumeLabel();
            std::memcpy(stored, kNoName, sizeof stored);
        }
        root.flush();
        graph_.bpb.copyVolumeLabel(stored);
        writeBootSector();
        volumeName_ = label;
        if (info_)
            info_->volumeName = label;
    });
}

namespace {

bool hasStoredName(const std::uint8_t* record, const char* name)
{
    return std::memcmp(record, name, FatNameHelper::kStoredLength) == 0;
}

} // namespace

void FatProprietaryFilesystem::updateDotEntries(std::uint32_t firstCluster)
{
    Core::TraceScope scope(kClass, "updateDotEntries");
    FatReadOnlyEnforcer::check(graph_.readOnly->flag());
    const CountedPtr<FatDirectoryProxy> moved = directories_->getDirectory(firstCluster);
    FatDirectory& directory = *moved->get();
    const auto pointAt = [firstCluster](FatDirectory& in, std::uint64_t index) {
        std::array<std::uint8_t, FatDirectoryRecordView::kRecordSize> record{};
        std::memcpy(record.data(), in.getEntry(index), record.size());
        FatDirectoryRecordView(record.data()).setFirstCluster(firstCluster);
        in.updateEntry(index, record.data());
    };
    for (std::uint64_t i = 0; i < directory.getEntryCount(); ++i) {
        const FatDirectoryRecordView view(static_cast<const std::uint8_t*>(directory.getEntry(i)));
        if (view.isEndOfDirectory())
            break;
        if (view.isFree() || !view.isDirectory())
            continue;
        const std::uint8_t* raw = directory.getEntry(i);
        if (hasStoredName(raw, ".          ")) {
            pointAt(directory, i);
            continue;
        }
        if (hasStoredName(raw, "..         ") || view.getFirstCluster() < 2)
            continue;
        const CountedPtr<FatDirectoryProxy> child = directories_->getDirectory(view.getFirstCluster());
        FatDirectory& sub = *child->get();
        for (std::uint64_t j = 0; j < sub.getEntryCount(); ++j) {
            if (hasStoredName(sub.getEntry(j), "..         ")) {
                pointAt(sub, j);
                break;
            }
        }
        sub.flush();
    }
    directory.flush();
    flush();
}

std::uint32_t FatProprietaryFilesystem::getRootDirectoryClusterCount()
{
    const std::uint32_t perCluster = graph_.bpb.getSectorsPerCluster();
    if (graph_.rootCluster == 0)
        return graph_.bpb.getRootDirectorySectors() / perCluster;
    const std::uint64_t recordsPerCluster = getClusterSize() / 32;
    const std::uint64_t records = rootHandle_->get()->getEntryCount();
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, (records + recordsPerCluster - 1) / recordsPerCluster));
}

namespace {

// The first visible label among the records; a visible label right after it
// wins. Sets end at the end mark.
std::string findLabel(const std::uint8_t* records, std::size_t count, bool& end)
{
    for (std::size_t i = 0; i < count; ++i) {
        const FatDirectoryRecordView view(records + i * 32);
        if (view.isEndOfDirectory()) {
            end = true;
            return {};
        }
        const auto visibleLabel = [](const FatDirectoryRecordView& v) {
            return !v.isFree() && v.isVolumeLabel() && !v.isHidden();
        };
        if (view.isFree() || !visibleLabel(view))
            continue;
        std::size_t chosen = i;
        if (i + 1 < count && visibleLabel(FatDirectoryRecordView(records + (i + 1) * 32)))
            chosen = i + 1;
        std::uint8_t name[FatNameHelper::kStoredLength];
        FatDirectoryRecordView(records + chosen * 32).getName(name);
        return std::string(reinterpret_cast<const char*>(name), sizeof name);
    }
    return {};
}

} // namespace

std::u16string FatProprietaryFilesystem::readVolumeLabel(const VolumeRef& volume)
{
    Core::TraceScope scope(kClass, "readVolumeLabel");
    const std::shared_ptr<Disk::BlockDevice> device = volume->getBlockDevice();
    const std::uint64_t b = device->getBytesPerBlock();
    if (b < 512 || b > 4096)
        return {};
    std::vector<std::uint8_t> block(b, 0);
    device->read(0, 1, block.data());
    const FatBpb bpb(block.data());
    if (!bpb.isFat(device->getBlockCount()) || bpb.getBytesPerSector() != b)
        return {};
    std::string stored;
    bool end = false;
    if (bpb.getRootDirectorySectors() != 0) {
        std::vector<std::uint8_t> root(std::size_t{bpb.getRootDirectorySectors()} * b, 0);
        device->read(bpb.getFirstDataSector() - bpb.getRootDirectorySectors(), bpb.getRootDirectorySectors(),
                     root.data());
        stored = findLabel(root.data(), root.size() / 32, end);
    } else {
        const std::uint64_t clusterSectors = bpb.getSectorsPerCluster();
        std::vector<std::uint8_t> cluster(clusterSectors * b);
        std::vector<std::uint8_t> fat(b);
        std::uint32_t next = bpb.getRootCluster();
        // A cycle or a broken link ends the walk as an end mark does.
        for (std::uint32_t walked = 0; walked <= bpb.getDataClusterCount() && stored.empty() && !end; ++walked) {
            if (next < 2 || next >= bpb.getDataClusterCount() + 2)
                break;
            std::fill(cluster.begin(), cluster.end(), 0);
            device->read(bpb.getSectorOfCluster(next), clusterSectors, cluster.data());
            stored = findLabel(cluster.data(), cluster.size() / 32, end);
            const std::uint64_t fatSector = bpb.getReservedSectorCount() + next / (b / 4);
            if (fatSector >= std::uint64_t{bpb.getReservedSectorCount()} + bpb.getSectorsPerFat())
                break;
            std::fill(fat.begin(), fat.end(), 0);
            device->read(fatSector, 1, fat.data());
            next = Core::loadLittleEndian32(&fat[(next % (b / 4)) * 4]) & 0x0FFFFFFF;
        }
    }
    if (stored.empty())
        return {};
    const FatNameHelper names(oemConverter());
    return names.getEquivalentLongName(
        names.convertLabelFromStorageFormat(reinterpret_cast<const std::uint8_t*>(stored.data())));
}

} // namespace Tovra::Filesystem
