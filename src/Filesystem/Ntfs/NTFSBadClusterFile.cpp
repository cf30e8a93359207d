#include "Filesystem/Ntfs/NTFSBadClusterFile.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtent.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSBadClusterFile";
constexpr const char* kSource = "src/Filesystem/NTFSBadClusterFile";
constexpr std::uint32_t kData = 0x80;
} // namespace

NTFSBadClusterFile::NTFSBadClusterFile()
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSBadClusterFile::~NTFSBadClusterFile()
{
    Core::TraceScope trace(kClassName, "Destructor");
}

NTFSStreamHandle NTFSBadClusterFile::openBadStream(NTFSFilesystem* volume)
{
    NTFSStreamServer* server = volume->getStreamServer();
    NTFSStreamHandle stream = server ? server->getStreamHandle(kRecordNumber, kData, u"$Bad") : NTFSStreamHandle();
    if (!stream.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    return stream;
}

void NTFSBadClusterFile::setBadStreamSize(NTFSFilesystem* volume, const NTFSStreamHandle& stream,
                                          std::uint64_t clusters)
{
    Core::TraceScope trace(kClassName, "setBadStreamSize");
    NTFSAttribute* attribute = stream.getAttribute().get();
    if (attribute == nullptr || !attribute->setLength(clusters * volume->getBytesPerCluster()))
        throwNTFSUnexpectedError(kSource, __LINE__);
    auto first = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(attribute->getFirstRange());
    if (!first)
        throwNTFSUnexpectedError(kSource, __LINE__);
    first->setValidDataLength(0);
}

bool NTFSBadClusterFile::initialise(NTFSFilesystem* volume)
{
    Core::TraceScope trace(kClassName, "initialise");
    NTFSStreamServer* server = volume->getStreamServer();
    const auto clusters = static_cast<std::int64_t>(volume->getTotalClusters());
    auto runs = std::make_shared<NTFSExtentList>(volume, 0);
    runs->appendExtent(0, clusters, true, false);
    NTFSStreamHandle bad =
        server ? server->createNewNonResidentSystemStreamHandle(kRecordNumber, kData, u"$Bad", runs, 0, u"$BadClus", 6)
               : NTFSStreamHandle();
    if (!bad.hasAttribute() || !bad.getFile()->createNewAttribute(kData, u"", nullptr, 0, 0, false))
        throwNTFSUnexpectedError(kSource, __LINE__);
    setBadStreamSize(volume, bad, static_cast<std::uint64_t>(clusters));
    return true;
}

bool NTFSBadClusterFile::reSize(NTFSFilesystem* volume, std::uint64_t clusters)
{
    Core::TraceScope trace(kClassName, "reSize");
    NTFSStreamHandle stream = openBadStream(volume);
    // A growth adds sparse clusters: none of them is bad.
    if (!stream.getAttribute()->setAllocatedLength(clusters * volume->getBytesPerCluster(), true))
        throwNTFSUnexpectedError(kSource, __LINE__);
    setBadStreamSize(volume, stream, clusters);
    return true;
}

void NTFSBadClusterFile::getBadClusters(NTFSFilesystem* volume,
                                        std::vector<std::pair<std::int64_t, std::int64_t>>& runs)
{
    Core::TraceScope trace(kClassName, "getBadClusters");
    NTFSStreamHandle stream = openBadStream(volume);
    NTFSAttribute& attribute = *stream.getAttribute();
    std::int64_t vcn = 0;
    while (auto range = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(attribute.getRangeForVcn(vcn))) {
        std::shared_ptr<NTFSExtentList> extents = range->getExtentList();
        if (!extents || vcn < range->getStartVcn() || vcn > range->getLastVcn())
            break;
        NTFSExtentList::Position at;
        while (vcn <= range->getLastVcn() && extents->findExtent(vcn, at)) {
            const NTFSExtent& extent = *at->second;
            if (!extent.isVirtual())
                runs.emplace_back(extent.getLcn(), extent.getLength());
            vcn = extent.getNextVcn();
        }
        // A range whose runs end early leaves the walk where it stood.
        if (vcn <= range->getLastVcn())
            break;
    }
}

} // namespace Tovra::Filesystem
