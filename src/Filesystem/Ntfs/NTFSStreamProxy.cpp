#include "Filesystem/Ntfs/NTFSStreamProxy.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Status/ClassLog.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSStreamProxy";

// Transfers of at least this size (half the block cache's longest device
// transfer) go past the cache: each run's clusters reach the device in one
// request. A compressed stream goes through its compression buffer as ever.
constexpr std::uint64_t kPastCacheBytes = 0x80000;

bool throughCache(NTFSAttribute& attribute, std::uint64_t bytes)
{
    return bytes < kPastCacheBytes || attribute.isCompressed();
}

std::uint32_t externalType(std::uint32_t type)
{
    if (type == 0x80)
        return 1;
    if (type == 0x100)
        return 271;
    if (type >= 0x10 && type <= 0xE0 && type % 0x10 == 0)
        return 256 + type / 0x10;
    return 0xFFFFFFFF;
}

} // namespace

NTFSStreamProxy::NTFSStreamProxy(const NTFSStreamHandle& handle, std::int32_t accessMode,
                                 std::shared_ptr<FilesystemSharedAccessRecord> grant)
    : handle_(handle), accessMode_(accessMode), grant_(std::move(grant))
{
    Core::TraceScope trace(kClassName, "Constructor");
}

std::int64_t NTFSStreamProxy::getOffsetOfDataFromStartOfLogicalCluster(std::vector<std::int64_t>& clusters)
{
    clusters.clear();
    return handle_.hasAttribute() ? handle_.getAttribute()->getResidentValueClusters(clusters) : 0;
}

NTFSStreamProxy::~NTFSStreamProxy()
{
    Core::TraceScope trace(kClassName, "Destructor");
    // The new sizes and times reach the file's names before its records are written.
    try {
        if (handle_.hasAttribute())
            handle_.getAttribute()->updateMetaData(true);
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, "Stream's sizes not published\n");
    }
    try {
        if (handle_.getFile() && !handle_.getFile()->flush())
            writeClassLog(kClassName, 3, "Stream's file not written\n");
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, "Stream's file not written\n");
    }
}

std::uint32_t NTFSStreamProxy::getType()
{
    return externalType(handle_.getAttribute()->getType());
}

std::u16string NTFSStreamProxy::getName()
{
    return handle_.getAttribute()->getName();
}

std::int64_t NTFSStreamProxy::getLength(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    return static_cast<std::int64_t>(handle_.getAttribute()->getLength());
}

void NTFSStreamProxy::setLength(FilesystemStatus& status, std::int64_t length)
{
    Core::TraceScope trace(kClassName, "setLength");
    status.set(FilesystemStatus::fsOk);
    NTFSAttribute& attribute = *handle_.getAttribute();
    if (length < 0) {
        status.set(FilesystemStatus::fsNotSupported);
        return;
    }
    const bool growing = static_cast<std::uint64_t>(length) > attribute.getLength();
    try {
        if (attribute.setLength(static_cast<std::uint64_t>(length)))
            return;
    } catch (const XNTFSDiskFull&) {
    }
    status.set(growing ? FilesystemStatus::fsVolumeFull : FilesystemStatus::fsNotSupported);
}

void NTFSStreamProxy::setAllocatedLength(FilesystemStatus& status, std::int64_t length)
{
    Core::TraceScope trace(kClassName, "setAllocatedLength");
    status.set(FilesystemStatus::fsOk);
    NTFSAttribute& attribute = *handle_.getAttribute();
    // Allocation apart from the length is not changed by this engine yet.
    if (length < 0 || static_cast<std::uint64_t>(length) != attribute.getAllocatedLength())
        status.set(FilesystemStatus::fsNotSupported);
}

bool NTFSStreamProxy::isNonResident()
{
    return !handle_.getAttribute()->isResident();
}

bool NTFSStreamProxy::isCompressed()
{
    return handle_.getAttribute()->isCompressed();
}

bool NTFSStreamProxy::isEncrypted()
{
    return handle_.getAttribute()->isEncrypted();
}

bool NTFSStreamProxy::isSparse()
{
    return handle_.getAttribute()->isSparse();
}

std::int64_t NTFSStreamProxy::readAt(FilesystemStatus& status, std::int64_t position, void* buffer, std::int64_t count)
{
    if (accessMode_ == 1) {
        status.set(FilesystemStatus::fsStreamNotReadable);
        return 0;
    }
    status.set(FilesystemStatus::fsOk);
    if (position < 0 || count <= 0)
        return 0;
    NTFSAttribute& attribute = *handle_.getAttribute();
    const auto from = static_cast<std::uint64_t>(position);
    const std::uint64_t length = attribute.getLength();
    const std::uint64_t bytes = from < length ? std::min(static_cast<std::uint64_t>(count), length - from) : 0;
    return static_cast<std::int64_t>(
        attribute.readAt(from, static_cast<std::uint8_t*>(buffer), bytes, throughCache(attribute, bytes)));
}

std::int64_t NTFSStreamProxy::writeAt(FilesystemStatus& status, std::int64_t position, const void* buffer,
                                      std::int64_t count)
{
    if (accessMode_ == 0) {
        status.set(FilesystemStatus::fsStreamNotWriteable);
        return 0;
    }
    status.set(FilesystemStatus::fsOk);
    if (position < 0 || count <= 0)
        return 0;
    NTFSAttribute& attribute = *handle_.getAttribute();
    try {
        const std::uint64_t written = attribute.writeAt(
            static_cast<std::uint64_t>(position), static_cast<const std::uint8_t*>(buffer),
            static_cast<std::uint64_t>(count), throughCache(attribute, static_cast<std::uint64_t>(count)));
        if (written == 0)
            status.set(handle_.getAttribute()->isCompressed() ? FilesystemStatus::fsNotSupported
                                                              : FilesystemStatus::fsVolumeFull);
        return static_cast<std::int64_t>(written);
    } catch (const XNTFSDiskFull& full) {
        if (full.getBytesWritten() != 0)
            return static_cast<std::int64_t>(full.getBytesWritten());
        status.set(FilesystemStatus::fsVolumeFull);
        return 0;
    }
}

} // namespace Tovra::Filesystem
