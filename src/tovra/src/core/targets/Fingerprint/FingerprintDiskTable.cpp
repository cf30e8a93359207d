// The disks of the application disk table as the fingerprint queries see
// them: geometry, the first partition of the MBR or GPT, sector access.
#include "tovra/src/core/targets/Fingerprint/DiskFingerprint.h"

#include "Core/ByteOrder.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/PartitionNode/GptTable/GptHeader.h"
#include "Filesystem/VolumeAttributes/IdentifierDiskTable.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

constexpr std::uint8_t kProtectiveMbrType = 0xEE;
constexpr std::size_t kMbrEntries = 0x1BE;

class PhysicalFingerprintDrive : public FingerprintDrive {
public:
    PhysicalFingerprintDrive(int number, Disk::DiskDriveRef drive)
        : number_(number), drive_(std::move(drive)),
          bytesPerSector_(static_cast<std::uint32_t>(drive_->getBytesPerSector())),
          sectorsPerTrack_(static_cast<std::uint32_t>(drive_->getSectorsPerTrack()))
    {
        readLayout();
    }

    int diskNumber() const override { return number_; }
    std::uint32_t bytesPerSector() const override { return bytesPerSector_; }
    std::uint32_t sectorsPerTrack() const override { return sectorsPerTrack_; }
    std::optional<std::uint64_t> firstPartitionStart() const override { return firstStart_; }
    bool isPartitioningSector(std::uint64_t sector) const override
    {
        return gptHeader_ && (sector == 1 || (sector >= gptEntriesFirst_ && sector <= gptEntriesLast_));
    }
    bool readSector(std::uint64_t sector, std::uint8_t* buffer) override
    {
        if (sector >= static_cast<std::uint64_t>(drive_->getTotalSectors()))
            return false;
        return DiskRead(static_cast<std::uint8_t>(number_), sector, 1, buffer, 0) == 0;
    }
    bool writeSector(std::uint64_t sector, const std::uint8_t* buffer) override
    {
        if (sector >= static_cast<std::uint64_t>(drive_->getTotalSectors()))
            return false;
        return DiskWrite(static_cast<std::uint8_t>(number_), sector, 1, buffer, 0) == 0;
    }
    std::string serialNumber() const override { return drive_->hasSerialNumber() ? drive_->getSerialNumber() : ""; }
    std::string modelNumber() const override { return drive_->hasModelNumber() ? drive_->getModelNumber() : ""; }

private:
    void readLayout()
    {
        std::vector<std::uint8_t> sector(bytesPerSector_);
        if (!readSector(0, sector.data()) || sector[510] != 0x55 || sector[511] != 0xAA)
            return;
        bool protective = false;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* entry = &sector[kMbrEntries + 16 * i];
            const std::uint8_t type = entry[4];
            const std::uint32_t start = Core::loadLittleEndian32(entry + 8);
            if (type == 0 || Core::loadLittleEndian32(entry + 12) == 0)
                continue;
            if (type == kProtectiveMbrType)
                protective = true;
            if (!firstStart_ || start < *firstStart_)
                firstStart_ = start;
        }
        if (protective)
            readGpt();
    }

    void readGpt()
    {
        std::vector<std::uint8_t> header(bytesPerSector_);
        if (!readSector(1, header.data()))
            return;
        const Disk::GptHeader gpt(header.data());
        if (!gpt.hasSignature())
            return;
        gptHeader_ = true;
        const std::uint64_t entriesLba = gpt.getPartitionEntryLba();
        const std::uint32_t count = gpt.getNumberOfPartitionEntries();
        const std::uint32_t entrySize = gpt.getSizeOfPartitionEntry();
        if (entrySize < 128 || count == 0 || count > 65536)
            return;
        const std::uint64_t bytes = static_cast<std::uint64_t>(count) * entrySize;
        gptEntriesFirst_ = entriesLba;
        gptEntriesLast_ = entriesLba + (bytes + bytesPerSector_ - 1) / bytesPerSector_ - 1;
        firstStart_.reset();
        std::vector<std::uint8_t> sector(bytesPerSector_);
        for (std::uint64_t lba = gptEntriesFirst_; lba <= gptEntriesLast_; ++lba) {
            if (!readSector(lba, sector.data()))
                return;
            for (std::size_t offset = 0; offset + entrySize <= sector.size(); offset += entrySize) {
                const std::uint8_t* entry = &sector[offset];
                if (std::all_of(entry, entry + 16, [](std::uint8_t b) { return b == 0; }))
                    continue;
                const std::uint64_t start = Core::loadLittleEndian64(entry + 32);
                if (!firstStart_ || start < *firstStart_)
                    firstStart_ = start;
            }
        }
    }

    int number_;
    Disk::DiskDriveRef drive_;
    std::uint32_t bytesPerSector_;
    std::uint32_t sectorsPerTrack_;
    std::optional<std::uint64_t> firstStart_;
    bool gptHeader_ = false;
    std::uint64_t gptEntriesFirst_ = 0;
    std::uint64_t gptEntriesLast_ = 0;
};

// Where a fingerprint identifier found elsewhere on the disk is copied:
// its default fingerprint sector, on a disk with partitions (the first
// track before them is free) and outside the partitioning data; nowhere
// while disk writing is disabled.
int fingerprintCopySector(int disk)
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    if (!store.get(Utilities::Keys::kFlagWrite))
        return 0;
    const int sector = fingerprintSector(disk);
    if (sector <= 0)
        return 0;
    for (const std::shared_ptr<FingerprintDrive>& drive : fingerprintDiskTable())
        if (drive != nullptr && drive->diskNumber() == disk)
            return drive->firstPartitionStart() && !drive->isPartitioningSector(static_cast<std::uint64_t>(sector))
                       ? sector
                       : 0;
    return 0;
}

} // namespace

std::vector<std::shared_ptr<FingerprintDrive>>& fingerprintDiskTable()
{
    static std::vector<std::shared_ptr<FingerprintDrive>> table;
    return table;
}

void initialiseFingerprintDiskTable()
{
    auto& table = fingerprintDiskTable();
    table.clear();
    // The present disks in table order; each one's number is its slot's.
    const int count = getTovraDiskCount();
    int number = 0;
    for (int position = 0; position < count; ++position) {
        Disk::DiskDriveRef drive = getTovraDiskByPosition(position);
        if (!drive)
            continue;
        while (number < static_cast<int>(kDiskTableSize) && getTovraDisk(number, false) != drive)
            ++number;
        if (number == static_cast<int>(kDiskTableSize))
            break;
        if (drive->getBytesPerSector() >= 512)
            table.push_back(std::make_shared<PhysicalFingerprintDrive>(number, std::move(drive)));
        ++number;
    }
    Filesystem::fingerprintCopySectorSource() = &fingerprintCopySector;
}

void FingerPrint(ClonePoint& source, ClonePoint& destination, const char* actionName)
{
    FingerprintOptions options;
    options.noFingerprint = destination.get(Utilities::Keys::kFlagNoFingerPrint);
    options.imageLvm = destination.get(Utilities::Keys::kFlagImageLVM);
    options.diskFormat = destination.getDriveRecord().diskFormat;
    // A whole-disk volume has no free first track: its sectors are the volume's.
    if (options.noFingerprint || options.imageLvm || options.diskFormat == kFormatBiosSuperdisk)
        return;
    try {
        const int number = destination.getDriveRecord().drive;
        Disk::DiskDriveRef drive = getTovraDisk(number, false);
        if (!drive || drive->getBytesPerSector() < 512)
            return;
        PhysicalFingerprintDrive disk(number, std::move(drive));
        FingerPrint(source.getDriveRecord().fingerprint, disk, actionName, options);
    } catch (...) {
        // A fingerprint is never worth failing the operation.
    }
}

void removeFingerprintDiskTable()
{
    Filesystem::fingerprintCopySectorSource() = nullptr;
    fingerprintDiskTable().clear();
}

} // namespace Tovra
