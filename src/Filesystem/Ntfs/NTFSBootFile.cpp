#include "Filesystem/Ntfs/NTFSBootFile.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <algorithm>
#include <vector>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSBootFile";
constexpr const char* kSource = "src/Filesystem/NTFSBootFile";
} // namespace

NTFSBootFile::NTFSBootFile()
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSBootFile::~NTFSBootFile()
{
    Core::TraceScope trace(kClassName, "Destructor");
}

bool NTFSBootFile::initialise(NTFSFilesystem* volume, const std::uint8_t* bootSector, const std::uint8_t* code,
                              std::uint32_t size)
{
    Core::TraceScope trace(kClassName, "initialise");
    const std::uint32_t sector = volume->getBytesPerSector();
    const std::uint64_t cluster = volume->getBytesPerCluster();
    std::vector<std::uint8_t> bytes(kBootCodeSize, 0);
    if (code)
        std::copy_n(code, std::min(size, kBootCodeSize), bytes.begin());
    std::copy_n(bootSector, sector, bytes.begin());
    if (!volume->isNt351()) {
        NTFSStreamHandle stream =
            volume->getStreamServer()->createSystemDataAt(kRecordNumber, u"$Boot", 0, kBootCodeSize);
        if (stream.getAttribute()->writeAt(0, bytes.data(), bytes.size(), true) != bytes.size())
            throwNTFSUnexpectedError(kSource, __LINE__);
        // The backup follows the volume's last sector.
        if (!volume->writeSectors(volume->getNumberSectors(), bootSector, 1, true))
            throwNTFSUnexpectedError(kSource, __LINE__);
        return true;
    }
    // The old layout: the backup lies in the middle of the volume, in the
    // cluster before $MFTMirr, which $Boot holds as its last cluster.
    const std::uint64_t numberSectors = Core::loadLittleEndian64(bootSector + 0x28);
    const std::uint64_t mirror = Core::loadLittleEndian64(bootSector + 0x38);
    if (volume->getNumberSectors() != numberSectors)
        Core::assertionFailed(kSource, __LINE__, "filesystem->getNumberSectors() == pbs->numberSectors");
    if (mirror != ((numberSectors / 2) >> volume->getClusterToSectorShift()) + 1)
        Core::assertionFailed(kSource, __LINE__,
                              "pbs->mft2StartLcn == ( ( pbs->numberSectors / 2 ) >> "
                              "filesystem->getClusterToSectorShift() ) + 1");
    const std::uint64_t clusters = std::max<std::uint64_t>(kBootCodeSize / cluster, 1);
    auto runs = std::make_shared<NTFSExtentList>(volume, 0);
    if (!runs->allocateContiguouslyAt(0, static_cast<std::int64_t>(clusters)) ||
        !runs->allocateContiguouslyAt(static_cast<std::int64_t>(mirror - 1), 1))
        throwNTFSUnexpectedError(kSource, __LINE__);
    NTFSStreamHandle stream = volume->getStreamServer()->createNewNonResidentSystemStreamHandle(
        kRecordNumber, 0x80, u"", runs, 0, u"$Boot", 6);
    if (!stream.hasAttribute() || !stream.getAttribute()->setLength(clusters * cluster + cluster))
        throwNTFSUnexpectedError(kSource, __LINE__);
    NTFSAttribute& data = *stream.getAttribute();
    const std::uint64_t middle = numberSectors / 2;
    const std::uint64_t offset = clusters * cluster + sector * (middle - (mirror - 1) * (cluster / sector));
    if (data.writeAt(0, bytes.data(), bytes.size(), true) != bytes.size() ||
        !data.setRangeToValue(0, clusters * cluster, cluster, true) ||
        data.writeAt(offset, bootSector, sector, true) != sector)
        throwNTFSUnexpectedError(kSource, __LINE__);
    data.updateMetaData(false);
    return true;
}

bool NTFSBootFile::writePBS(NTFSFilesystem* volume, const std::uint8_t* bootSector)
{
    Core::TraceScope trace(kClassName, "writePBS");
    NTFSStreamServer* server = volume->getStreamServer();
    NTFSStreamHandle stream = server ? server->getStreamHandle(kRecordNumber, 0x80, u"") : NTFSStreamHandle();
    if (!stream.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    NTFSAttribute& data = *stream.getAttribute();
    const std::uint32_t sector = volume->getBytesPerSector();
    if (data.writeAt(0, bootSector, sector, true) != sector)
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (volume->isNt351()) {
        // The backup lies in the cluster before $MFTMirr, at the volume's middle sector.
        const std::uint64_t cluster = volume->getBytesPerCluster();
        const std::uint64_t at = std::max<std::uint64_t>(kBootCodeSize / cluster, 1) * cluster;
        const std::uint64_t sectorsPerCluster = cluster / sector;
        const std::uint64_t middle = volume->getNumberSectors() / 2;
        const std::uint64_t offset = at + sector * (middle - (volume->getMft2StartLcn() - 1) * sectorsPerCluster);
        if (!data.setRangeToValue(0, at, cluster, true) || data.writeAt(offset, bootSector, sector, true) != sector)
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    return true;
}

} // namespace Tovra::Filesystem
