#include "Filesystem/Ntfs/NTFSBootFile.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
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
    NTFSStreamHandle stream = volume->getStreamServer()->createSystemDataAt(kRecordNumber, u"$Boot", 0, kBootCodeSize);
    NTFSAttribute& data = *stream.getAttribute();
    std::vector<std::uint8_t> bytes(kBootCodeSize, 0);
    if (code)
        std::copy_n(code, std::min(size, kBootCodeSize), bytes.begin());
    std::copy_n(bootSector, sector, bytes.begin());
    if (data.writeAt(0, bytes.data(), bytes.size(), true) != bytes.size())
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (!volume->writeSectors(volume->getNumberSectors(), bootSector, 1, true))
        throwNTFSUnexpectedError(kSource, __LINE__);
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
