#include "Filesystem/Fat/FatRecogniseFacet.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/Errors/XDiskError.h"
#include "Filesystem/Fat/FatBpb.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Filesystem/Fat/FatProprietaryFilesystem.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

#include <cstring>
#include <optional>
#include <vector>

namespace Tovra::Filesystem {

namespace {

FilesystemFormatType typeOfClusters(std::uint32_t clusters)
{
    return clusters < 4085 ? fsfFat12 : clusters < 65525 ? fsfFat16 : fsfFat32;
}

} // namespace

FilesystemInfoRef FatRecogniseFacet::recognise(const VolumeRef& volume)
{
    Core::TraceScope scope(className_, "recognise");
    std::optional<FatBpb> bpb;
    std::shared_ptr<Disk::BlockDevice> device;
    std::vector<std::uint8_t> block;
    try {
        device = volume->getBlockDevice();
        const std::uint64_t bytes = device->getBytesPerBlock();
        if (bytes < 512 || bytes > 4096)
            return {};
        block.assign(bytes, 0);
        device->read(0, 1, block.data());
        bpb.emplace(block.data());
        if (!bpb->isFat(device->getBlockCount()) || typeOfClusters(bpb->getDataClusterCount()) != type_)
            return {};
    } catch (const Disk::XDiskError&) {
        // A boot sector that cannot be read is not "not FAT".
        throw;
    } catch (const Core::GeneralException&) {
        return {};
    }
    auto info = std::make_shared<FilesystemInfo>();
    info->formatType = type_;
    try {
        info->volumeName = FatProprietaryFilesystem::readVolumeLabel(volume);
        if (info->volumeName.empty() && std::memcmp(bpb->getVolumeLabel(), "NO NAME    ", 11) != 0) {
            const FatNameHelper names(Utilities::makeStringConverter(
                static_cast<std::int32_t>(Utilities::getCodePageIdServer().oemCodePage())));
            const std::string label = names.convertLabelFromStorageFormat(bpb->getVolumeLabel());
            if (!label.empty())
                info->volumeName = names.getEquivalentLongName(label);
        }
    } catch (const Core::GeneralException&) {
        // The name is not needed to tell the type.
    }
    if (type_ == fsfFat12)
        return info;
    std::uint32_t entry1 = 0xFFFFFFFF;
    try {
        const std::uint64_t sector =
            bpb->getReservedSectorCount() + (type_ == fsfFat32 ? bpb->getActiveFat() * bpb->getSectorsPerFat() : 0);
        std::fill(block.begin(), block.end(), 0);
        const std::uint64_t at = sector * bpb->getBytesPerSector() / block.size();
        if (device->read(at, 1, block.data()))
            entry1 = type_ == fsfFat16 ? Core::loadLittleEndian16(&block[2]) : Core::loadLittleEndian32(&block[4]);
    } catch (const Core::GeneralException&) {
        entry1 = 0xFFFFFFFF;
    }
    if (type_ == fsfFat16) {
        info->cleanlyShutdown = (entry1 & 0x8000) != 0;
        info->noHardError = (entry1 & 0x4000) != 0;
    } else if ((entry1 & 0x30000000) != 0) {
        info->cleanlyShutdown = (entry1 & 0x80000000) != 0;
        info->noHardError = (entry1 & 0x40000000) != 0;
    } else {
        info->cleanlyShutdown = (entry1 & 0x08000000) != 0;
        info->noHardError = (entry1 & 0x04000000) != 0;
    }
    return info;
}

} // namespace Tovra::Filesystem
