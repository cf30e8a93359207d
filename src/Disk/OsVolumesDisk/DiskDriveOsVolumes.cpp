#include "Disk/OsVolumesDisk/DiskDriveOsVolumes.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/OsBootDrive/OsBootDrive.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Hal/Version/Version.h"
#include "Utilities/ConfigurationServer.h"
#include "Win32/Uuid/UuidServer.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kClass = "DiskDriveOsVolumes";
constexpr std::uint64_t kEntries = 128;

[[noreturn]] void invalidLba(const char* text)
{
    throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(text));
}

const DiskDriveDescriptor* firstExtentDrive(const BlockDeviceRef& device, std::uint64_t* start = nullptr,
                                            std::size_t* count = nullptr)
{
    const std::vector<DiskExtent> extents = device->getExtents();
    if (count != nullptr) {
        *count = extents.size();
    }
    if (extents.empty()) {
        return nullptr;
    }
    if (start != nullptr) {
        *start = extents.front().start;
    }
    return extents.front().drive;
}

BlockDeviceRef windowsSide(const BlockDeviceRef& device)
{
    if (auto* unified = dynamic_cast<BlockDeviceUnified*>(device.get())) {
        return unified->getOsDevice();
    }
    return device;
}

// The entry of a volume with an ARC id: that decimal number less 1.
std::optional<std::uint64_t> arcEntryIndex(const PartitionNode& volume)
{
    const std::u16string id = volume.getVolumeId(VolumeIdKind::ArcId);
    if (id.empty() || id.size() > 9) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (char16_t c : id) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (number == 0) {
        return std::nullopt;
    }
    return number - 1;
}

// The drive root of a system volume ("X:\"), empty for none.
std::u16string rootPathOf(const BlockDeviceRef& device)
{
    const auto* volume = dynamic_cast<const BlockDeviceNtVolume*>(windowsSide(device).get());
    return volume != nullptr ? volume->getMountName() : std::u16string();
}

} // namespace

DiskDriveOsVolumes::DiskDriveOsVolumes(Corvane::CorvaneMgr& manager, std::int32_t externalId, std::string name,
                                       std::int64_t bytesPerSector)
    : DiskDrive(manager), bytesPerSector_(bytesPerSector), name_(std::move(name)), externalId_(externalId)
{
    Core::TraceScope scope(kClass, "constructor");
    Utilities::ConfigurationRef store;
    manager.getConfiguration(store);
    const bool toOsDisk = store.getBool("OsVolumesDisk::VolumesToOsDisk", true);

    std::optional<std::int32_t> bootDiskId;
    std::size_t bootVolumeCount = 0;
    std::uint32_t signature = 0;
    std::uint32_t word220 = 0;
    DiskDriveRef boot = getOsBootDrive();
    if (boot && boot->hasExternalId() && toOsDisk) {
        bootDiskId = boot->getExternalId();
        auto* containers = manager.get<VolumeContainerManager>();
        for (const VolumeContainerPtr& container : containers->findContainers(boot->getUserInterfaceId())) {
            const auto kind = static_cast<std::int32_t>(container->getPartitionNodeFormat());
            if (kind == 13 || kind == 19) {
                const VolumeList volumes = container->getVolumes(boot->getUserInterfaceId());
                for (const PartitionNodePtr& volume : volumes) {
                    addVolume(volume);
                }
                bootVolumeCount = volumes.size();
                break;
            }
        }
        std::vector<std::uint8_t> first(static_cast<std::size_t>(boot->getBytesPerSector()));
        boot->read(0, 1, first.data());
        signature = Core::loadLittleEndian32(first.data() + 440);
        word220 = Core::loadLittleEndian32(first.data() + 220);
    }

    for (const PartitionNodePtr& volume : manager.get<NativeVolumeManager>()->getVolumes(0)) {
        const BlockDeviceRef device = volume->getBlockDevice();
        if (!device || device->getName().empty()) {
            continue;
        }
        std::size_t extentCount = 0;
        const DiskDriveDescriptor* drive = firstExtentDrive(device, nullptr, &extentCount);
        const bool onExternal = drive != nullptr && drive->hasExternalId();
        if (!toOsDisk && (extentCount == 0 || onExternal)) {
            continue;
        }
        // The boot disk's own volumes came (or would have come) from its container.
        if (bootDiskId && extentCount == 1 && onExternal && drive->getExternalId() == *bootDiskId) {
            continue;
        }
        addVolume(volume);
    }

    if (!volumes_.empty()) {
        valid_ = true;
        std::memcpy(mbrSector_.data(), getBuiltInMbrBootCode(), kMbrBootCodeSize);
        mbrSector_[510] = 0x55;
        mbrSector_[511] = 0xAA;
        Core::storeLittleEndian32(mbrSector_.data() + 440, signature);
        Core::storeLittleEndian32(mbrSector_.data() + 220, word220);
        sectorsPerTrack_ = 63;
        heads_ = 255;
        buildLayout(bootVolumeCount);
        cylinders_ = totalSectors_ / (heads_ * 63);
    }
}

DiskDriveOsVolumes::~DiskDriveOsVolumes()
{
    releaseCache();
}

void DiskDriveOsVolumes::addVolume(const PartitionNodePtr& volume)
{
    const BlockDeviceRef device = windowsSide(volume->getBlockDevice());
    if (!device || device->getBlockCount() < 3) {
        return;
    }
    // A volume of other blocks than the disk's is left out: its filesystem
    // would be read and laid out in the disk's sectors.
    if (device->getBytesPerBlock() != static_cast<std::uint64_t>(bytesPerSector_)) {
        return;
    }
    std::vector<std::uint8_t> block(static_cast<std::size_t>(device->getBytesPerBlock()));
    device->read(0, 1, block.data());
    volumes_.push_back(volume);
}

void DiskDriveOsVolumes::buildLayout(std::size_t bootVolumeCount)
{
    entries_ = GptRecord(kEntries);
    primaryHeader_.setNumberOfPartitionEntries(static_cast<std::uint32_t>(kEntries));
    const auto block = static_cast<std::uint64_t>(bytesPerSector_);
    const std::int64_t entryBlocks = static_cast<std::int64_t>((kGptEntrySize * kEntries + block) / block);
    primaryEntriesLba_ = 2;

    if (Hal::isWindowsPE()) {
        volumes_.erase(std::remove_if(volumes_.begin(), volumes_.end(),
                                      [](const PartitionNodePtr& v) {
                                          const std::u16string name = rootPathOf(v->getBlockDevice());
                                          return name == u"x:\\" || name == u"X:\\";
                                      }),
                       volumes_.end());
    }

    std::int64_t next = 1;
    bool haveFirst = false;
    std::uint64_t runningIndex = bootVolumeCount;
    for (PartitionNodePtr& volume : volumes_) {
        BlockDeviceRef device = volume->getBlockDevice();
        std::uint64_t sourceStart = 63;
        const DiskDriveDescriptor* drive = firstExtentDrive(device, &sourceStart);
        if (drive == nullptr) {
            sourceStart = 63;
        } else if (!drive->hasExternalId()) {
            std::uint64_t c = 0, h = 0, s = 0;
            device->getChsGeometry(c, h, s);
            if (h != 0 && static_cast<std::int64_t>(h) < heads_) {
                heads_ = static_cast<std::int64_t>(h);
            }
        }
        std::int64_t start = static_cast<std::int64_t>(sourceStart);
        if (start < next) {
            start = (next / 2048 + 1) * 2048;
        }
        firstVolumeLba_ = haveFirst ? std::min(firstVolumeLba_, start) : start;
        haveFirst = true;
        // A volume of the boot disk keeps its ARC numbering; the others follow.
        const std::optional<std::uint64_t> arcIndex = arcEntryIndex(*volume);
        const std::uint64_t index = arcIndex ? *arcIndex : runningIndex++;
        if (auto* unified = dynamic_cast<BlockDeviceUnified*>(device.get())) {
            device = unified->getOsDevice();
            volume = std::make_shared<PartitionNodeGeneric>(device, volume->getRole(), volume->getFormat(),
                                                            volume->isHidden(), volume->isReadOnly(),
                                                            volume->isActive(), std::string());
        }
        Utilities::UUID unique{};
        Utilities::getUuidServer()->createUuid(unique);
        const auto count = static_cast<std::int64_t>(device->getBlockCount());
        if (index < kEntries) {
            entries_.setEntry(index, GptPartitionType::kBasicData, unique, static_cast<std::uint64_t>(start),
                              static_cast<std::uint64_t>(count), 0, device->getName());
        }
        volumeLengths_.push_back(count);
        volumeStarts_.push_back(start);
        volumeSourceStarts_.push_back(static_cast<std::int64_t>(sourceStart));
        next = start + count;
    }

    totalSectors_ = next + entryBlocks + 2049;
    backupEntriesLba_ = next + 2048;
    primaryHeader_.linkAlternate(backupHeader_);
    primaryHeader_.setMyLba(1);
    primaryHeader_.setPartitionEntryLba(2);
    primaryHeader_.setAlternateLba(static_cast<std::uint64_t>(totalSectors_ - 1));
    backupHeader_.setMyLba(static_cast<std::uint64_t>(totalSectors_ - 1));
    backupHeader_.setAlternateLba(1);
    backupHeader_.setPartitionEntryLba(static_cast<std::uint64_t>(backupEntriesLba_));
    Utilities::UUID diskGuid{};
    Utilities::getUuidServer()->createUuid(diskGuid);
    primaryHeader_.setDiskGuid(diskGuid);
    primaryHeader_.setFirstUsableLba(static_cast<std::uint64_t>(entryBlocks + 2));
    primaryHeader_.setLastUsableLba(static_cast<std::uint64_t>(backupEntriesLba_ - 1));
    primaryHeader_.updatePartitionEntryArrayCrc(entries_);

    std::uint8_t* entry = mbrSector_.data() + 446;
    entry[0] = 0;
    entry[1] = static_cast<std::uint8_t>(heads_);
    entry[2] = 0xFF;
    entry[3] = 0xFF;
    entry[4] = 0xEE;
    entry[5] = static_cast<std::uint8_t>(heads_);
    entry[6] = 0xFF;
    entry[7] = 0xFF;
    Core::storeLittleEndian32(entry + 8, 1);
    const std::int64_t size = totalSectors_ - 1;
    Core::storeLittleEndian32(entry + 12, size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
}

std::optional<std::size_t> DiskDriveOsVolumes::findVolumeIndex(std::uint64_t block) const
{
    for (std::size_t i = 0; i < volumes_.size(); ++i) {
        const auto start = static_cast<std::uint64_t>(volumeStarts_[i]);
        if (block >= start && block < start + static_cast<std::uint64_t>(volumeLengths_[i])) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<PartitionNodePtr, std::uint64_t>> DiskDriveOsVolumes::findVolume(std::uint64_t block) const
{
    const std::optional<std::size_t> i = findVolumeIndex(block);
    if (!i) {
        return std::nullopt;
    }
    return std::make_pair(volumes_[*i], block - static_cast<std::uint64_t>(volumeStarts_[*i]));
}

const std::uint8_t* DiskDriveOsVolumes::metadataBlock(std::uint64_t block, std::vector<std::uint8_t>& scratch,
                                                      std::uint64_t& entryBlocksLeft)
{
    entryBlocksLeft = 0;
    const auto blockBytes = static_cast<std::uint64_t>(bytesPerSector_);
    scratch.assign(blockBytes, 0);
    if (block == 0) {
        std::memcpy(scratch.data(), mbrSector_.data(), mbrSector_.size());
        return scratch.data();
    }
    GptHeader* header = nullptr;
    if (block == primaryHeader_.getMyLba()) {
        header = &primaryHeader_;
    } else if (block == primaryHeader_.getAlternateLba()) {
        header = &backupHeader_;
    }
    if (header != nullptr) {
        std::memcpy(scratch.data(), header->updateCrc(), kGptHeaderSize);
        return scratch.data();
    }
    const std::uint64_t arrayBytes = entries_.getSizeInBytes();
    const std::uint64_t arrayBlocks = (arrayBytes + blockBytes - 1) / blockBytes;
    for (const auto first : {static_cast<std::uint64_t>(primaryEntriesLba_),
                             static_cast<std::uint64_t>(backupEntriesLba_)}) {
        if (block >= first && block < first + arrayBlocks) {
            entryBlocksLeft = first + arrayBlocks - block;
            const std::uint64_t at = (block - first) * blockBytes;
            std::memcpy(scratch.data(), entries_.getEntries() + at, std::min(blockBytes, arrayBytes - at));
            return scratch.data();
        }
    }
    return nullptr;
}

bool DiskDriveOsVolumes::readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached)
{
    if (static_cast<std::int64_t>(count) < 0) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (buffer == nullptr) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const auto blockBytes = static_cast<std::uint64_t>(bytesPerSector_);
    std::vector<std::uint8_t> scratch;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t block = start + done;
        if (block >= static_cast<std::uint64_t>(totalSectors_)) {
            invalidLba("Invalid LBA for OS volumes disk read");
        }
        std::uint64_t left = 0;
        if (const std::uint8_t* bytes = metadataBlock(block, scratch, left)) {
            std::memcpy(out + done * blockBytes, bytes, blockBytes);
            ++done;
            continue;
        }
        const auto found = block < static_cast<std::uint64_t>(firstVolumeLba_) ? std::nullopt : findVolumeIndex(block);
        if (!found) {
            std::memset(out + done * blockBytes, 0, blockBytes);
            ++done;
            continue;
        }
        const BlockDeviceRef device = volumes_[*found]->getBlockDevice();
        const std::uint64_t offset = block - static_cast<std::uint64_t>(volumeStarts_[*found]);
        const std::uint64_t take = std::min(count - done, device->getBlockCount() - offset);
        device->read(offset, take, out + done * blockBytes, uncached);
        done += take;
    }
    return true;
}

bool DiskDriveOsVolumes::writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached,
                                     bool writeThrough, bool verifyAfterWrite)
{
    const auto* in = static_cast<const std::uint8_t*>(data);
    const auto blockBytes = static_cast<std::uint64_t>(bytesPerSector_);
    std::vector<std::uint8_t> scratch;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t block = start + done;
        // Past the end nothing is written, and the write is refused as a read is.
        if (block >= static_cast<std::uint64_t>(totalSectors_)) {
            invalidLba("Invalid LBA for OS volumes disk write");
        }
        std::uint64_t left = 0;
        if (metadataBlock(block, scratch, left) != nullptr) {
            done += std::max<std::uint64_t>(1, std::min(left, count - done));
            continue;
        }
        if (block < static_cast<std::uint64_t>(firstVolumeLba_)) {
            ++done;
            continue;
        }
        const auto found = findVolumeIndex(block);
        if (!found) {
            invalidLba("Invalid LBA for OS volumes disk write");
        }
        const BlockDeviceRef device = volumes_[*found]->getBlockDevice();
        const std::uint64_t offset = block - static_cast<std::uint64_t>(volumeStarts_[*found]);
        const std::uint64_t take = std::min(count - done, device->getBlockCount() - offset);
        device->write(offset, take, in + done * blockBytes, uncached, writeThrough, verifyAfterWrite);
        done += take;
    }
    return true;
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveOsVolumes::asyncWriteDevice(std::uint64_t start, std::uint64_t count,
                                                                         const void* data, bool uncached)
{
    writeDevice(start, count, data, uncached, false, false);
    auto io = DiskAsyncIoNormal::pool().acquire();
    io->representCompletedIo();
    return io;
}

std::shared_ptr<DiskAsyncIo> DiskDriveOsVolumes::startAsyncRead(std::uint64_t start, std::uint64_t count,
                                                                void* buffer)
{
    readDevice(start, count, buffer, false);
    auto io = DiskAsyncIoNormal::pool().acquire();
    io->representCompletedIo();
    return io;
}

std::shared_ptr<DiskAsyncIo> DiskDriveOsVolumes::startAsyncWrite(std::uint64_t start, std::uint64_t count,
                                                                 const void* data)
{
    writeDevice(start, count, data, false, false, false);
    auto io = DiskAsyncIoNormal::pool().acquire();
    io->representCompletedIo();
    return io;
}

bool DiskDriveOsVolumes::setTotalSectors(std::int64_t totalSectors, bool, bool)
{
    if (totalSectors_ == 0 && totalSectors <= 0) {
        totalSectors_ = totalSectors;
        return true;
    }
    return false;
}

bool DiskDriveOsVolumes::lock(std::int32_t mode, bool force)
{
    for (const PartitionNodePtr& volume : volumes_) {
        if (!volume->getBlockDevice()->lock(mode, force)) {
            unlock(mode);
            return false;
        }
    }
    return true;
}

bool DiskDriveOsVolumes::unlock(std::int32_t mode)
{
    for (const PartitionNodePtr& volume : volumes_) {
        if (!volume->getBlockDevice()->unlock(mode)) {
            return false;
        }
    }
    return true;
}

} // namespace Tovra::Disk
