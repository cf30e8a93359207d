#include "Filesystem/AltFilesystem/AltFilesystem.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Filesystem/AltFilesystem/AltDirectoryEntry.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/AErrorRegistry.h"
#include "Filesystem/AltFilesystem/imglib/FileSystemFactory.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystemType.h"

#include <ostream>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "AltFilesystem";
constexpr FilesystemFormatType kNoFormat = static_cast<FilesystemFormatType>(32766);
}

void setStatusFromError(FilesystemStatus& status, const AError& error)
{
    std::int32_t code = FilesystemStatus::fsUnspecified;
    switch (error.status()) {
    case kErrorNameNotUnique:
        code = FilesystemStatus::fsAlreadyExists;
        break;
    case kErrorEntryNotFound:
    case kErrorPathInvalid:
        code = FilesystemStatus::fsDoesNotExist;
        break;
    case kErrorDirectoryOpen:
        code = FilesystemStatus::fsNotADirectory;
        break;
    case kErrorFileDelete:
        code = FilesystemStatus::fsDirectoryNotEmpty;
        break;
    case kErrorFileCreate:
        code = FilesystemStatus::fsInvalidArgument;
        break;
    case kErrorVolumeFull:
    case kErrorNoSpace:
        code = FilesystemStatus::fsVolumeFull;
        break;
    case kErrorFileTooLarge:
        code = FilesystemStatus::fsStreamMaximumLength;
        break;
    case kErrorVolumeNotWritable:
        code = FilesystemStatus::fsFilesystemNotWriteable;
        break;
    case kErrorDiskRead:
    case kErrorDiskWrite:
        code = FilesystemStatus::fsDeviceError;
        break;
    case kErrorPartitionTooSmall:
        code = FilesystemStatus::fsVolumeTooSmall;
        break;
    case kErrorVolumeInvalid:
    case kErrorFsLocation:
        code = FilesystemStatus::fsCorruptMetaData;
        break;
    default:
        break;
    }
    status.setWithDetail(code, errorDetail(error));
}

std::shared_ptr<Core::GenericError> errorDetail(const AError& error)
{
    const AErrorRegistry registry;
    std::string text = registry.message(error.status());
    if (const std::string note = error.note(); !note.empty()) {
        text += "  " + note;
    }
    return std::make_shared<Core::ErrorString>(text);
}

FilesystemFormatType imglibFormatType(std::uint32_t type)
{
    switch (type) {
    case kTypeFat:
        return fsfFat;
    case kTypeFat12:
        return fsfFat12;
    case kTypeFat16:
        return fsfFat16;
    case kTypeFat32:
        return fsfFat32;
    case kTypeNtfs:
        return fsfNtfs;
    case kTypeLinuxSwap:
        return fsfLinuxSwap;
    case kTypeExt2:
        return fsfExt2;
    case kTypeExt3:
        return fsfExt3;
    case kTypeReiser:
        return fsfReiser;
    default:
        return kNoFormat;
    }
}

std::uint32_t fsfImglibType(FilesystemFormatType format)
{
    switch (format) {
    case fsfFat:
        return kTypeFat;
    case fsfFat12:
        return kTypeFat12;
    case fsfFat16:
        return kTypeFat16;
    case fsfFat32:
        return kTypeFat32;
    case fsfExt2:
        return kTypeExt2;
    case fsfExt3:
        return kTypeExt3;
    case fsfReiser:
        return kTypeReiser;
    default:
        if (format >= fsfNtfs && format <= fsfNtfsWindowsVista) {
            return kTypeNtfs;
        }
        return 0;
    }
}

AltFilesystem::AltFilesystem(const VolumeRef& volume) : mVolume(volume), mDisk(volume) {}

AltFilesystem::~AltFilesystem()
{
    Core::TraceScope scope(kClassName, "Destructor");
    close();
}

std::uint64_t AltFilesystem::volumeSectors() const
{
    const auto device = mVolume ? mVolume->getBlockDevice() : nullptr;
    return device ? device->getBlockCount() : 0;
}

bool AltFilesystem::mount(std::int32_t mountType, std::int32_t forceType)
{
    Core::TraceScope scope(kClassName, "mount");
    close();
    mMountError.reset();
    mForceType = forceType;
    std::uint32_t flags = 0;
    if (mountType == mountReadOnly) {
        flags |= kOpenReadOnly;
    }
    if (forceType == forceMount) {
        flags |= kOpenForce;
    }
    try {
        mEngine = openFileSystemOnDisk(&mDisk, 0, volumeSectors(), kHintLinux, flags);
    } catch (const AError& error) {
        mEngine = nullptr;
        mMountError = errorDetail(error);
    }
    return mEngine != nullptr;
}

bool AltFilesystem::create(FilesystemStatus& status, const std::u16string& label, FilesystemFormatType format)
{
    Core::TraceScope scope(kClassName, "create");
    const std::uint32_t type = fsfImglibType(format);
    FileSystem* engine = nullptr;
    try {
        engine = createFileSystem(type, &mDisk, 0, volumeSectors(), nullptr);
        if (engine == nullptr) {
            status.set(FilesystemStatus::fsNotSupported);
            return false;
        }
        if (!label.empty()) {
            engine->setVolumeLabel(ExtLib::ucs2ToUtf8(label));
        }
        FileSystem* done = engine;
        engine = nullptr;
        releaseFileSystem(done);
    } catch (const AError& error) {
        if (engine != nullptr) {
            try {
                releaseFileSystem(engine);
            } catch (const AError&) {
            }
        }
        setStatusFromError(status, error);
        return false;
    }
    status.set(FilesystemStatus::fsOk);
    return true;
}

bool AltFilesystem::needsCheck()
{
    return mEngine == nullptr || mEngine->needsCheck();
}

DirectoryEntryRef AltFilesystem::getRootDirectory()
{
    Core::TraceScope scope(kClassName, "getRootDirectory");
    if (mEngine == nullptr) {
        return {};
    }
    return std::make_shared<AltDirectoryEntry>(mEngine, "/");
}

std::u16string AltFilesystem::getVolumeName()
{
    Core::TraceScope scope(kClassName, "getVolumeName");
    return mEngine != nullptr ? ExtLib::utf8StringToUcs2(mEngine->getVolumeLabel()) : std::u16string();
}

void AltFilesystem::setChkdskBit(FilesystemStatus& status)
{
    Core::TraceScope scope(kClassName, "setChkdskBit");
    if (mEngine == nullptr) {
        status.set(FilesystemStatus::fsUnmounted);
        return;
    }
    status.set(FilesystemStatus::fsOk);
    try {
        mEngine->setNeedsCheck(true);
    } catch (const AError& error) {
        setStatusFromError(status, error);
    }
}

std::ostream& AltFilesystem::diagnosticDisplay(std::ostream& out)
{
    return out << "BADBADBADBADBAD";
}

void AltFilesystem::promoteReadOnlyToReadWrite(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsNotSupported);
}

std::int32_t AltFilesystem::getMountType()
{
    Core::TraceScope scope(kClassName, "getMountType");
    return mEngine != nullptr && !mEngine->isReadOnly() ? mountReadWrite : mountReadOnly;
}

bool AltFilesystem::checkConsistency(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    if (needsCheck()) {
        status.set(FilesystemStatus::fsMayNotBeConsistent);
        return false;
    }
    return true;
}

bool AltFilesystem::isCaseSensitive()
{
    if (mEngine == nullptr) {
        return true;
    }
    const std::uint32_t type = mEngine->getType();
    return type == kTypeExt2 || type == kTypeExt3 || type == kTypeReiser;
}

std::int64_t AltFilesystem::getTotalBytes(FilesystemStatus& status)
{
    Core::TraceScope scope(kClassName, "getTotalBytes");
    if (mEngine == nullptr) {
        status.set(FilesystemStatus::fsUnmounted);
        return 0;
    }
    std::uint64_t used = 0;
    std::uint64_t largest = 0;
    mEngine->getSizeLimits(used, largest);
    const std::int64_t free = getFreeBytes(status);
    return static_cast<std::int64_t>(used) + free;
}

std::int64_t AltFilesystem::getFreeBytes(FilesystemStatus& status)
{
    Core::TraceScope scope(kClassName, "getFreeBytes");
    if (mEngine == nullptr) {
        status.set(FilesystemStatus::fsUnmounted);
        return 0;
    }
    status.set(FilesystemStatus::fsOk);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(mDisk.getSectorSize()) * mEngine->getFreeSectors());
}

ResizeLimits AltFilesystem::getResizeLimits()
{
    ResizeLimits limits;
    const std::uint32_t sectorSize = mDisk.getSectorSize();
    if (mEngine == nullptr || sectorSize == 0) {
        return limits;
    }
    std::uint64_t used = 0;
    std::uint64_t largest = 0;
    mEngine->getSizeLimits(used, largest);
    limits.minimum = static_cast<std::int64_t>(used / sectorSize);
    limits.maximum = static_cast<std::int64_t>(largest / sectorSize);
    limits.granularity = 1;
    return limits;
}

std::uint64_t AltFilesystem::getClusterBaseInSectors()
{
    Core::TraceScope scope(kClassName, "getClusterBaseInSectors");
    // Block 0 starts at the volume's first sector: callers add cluster
    // numbers times the cluster size to this base.
    return 0;
}

std::uint64_t AltFilesystem::getClusterSize()
{
    Core::TraceScope scope(kClassName, "getClusterSize");
    return mEngine != nullptr ? static_cast<std::uint64_t>(mDisk.getSectorSize()) * mEngine->getSectorsPerBlock() : 0;
}

FilesystemFormatType AltFilesystem::getFilesystemFormat()
{
    return mEngine != nullptr ? imglibFormatType(mEngine->getType()) : kNoFormat;
}

void AltFilesystem::close()
{
    if (mEngine != nullptr) {
        FileSystem* engine = mEngine;
        mEngine = nullptr;
        try {
            releaseFileSystem(engine);
        } catch (const AError&) {
            // The engine is gone; its volume stays marked in use, so the
            // next mount for writing is refused until it is checked.
        }
    }
}

void AltFilesystem::doSetVolumeName(FilesystemStatus& status, const std::u16string& label)
{
    Core::TraceScope scope(kClassName, "doSetVolumeName");
    if (mEngine == nullptr) {
        status.set(FilesystemStatus::fsUnmounted);
        return;
    }
    if (mEngine->isReadOnly()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return;
    }
    status.set(FilesystemStatus::fsOk);
    mEngine->setVolumeLabel(ExtLib::ucs2ToUtf8(label));
}

} // namespace Tovra::Filesystem
