// The application disk table as the fingerprint queries need it, until the
// clone engine's own table exists: every physical drive of the machine,
// with its geometry and the first partition of its MBR or GPT.
#include "tovra/src/core/Fingerprint/DiskFingerprint.h"

#include "Platform/File.h"
#include "Platform/Machine.h"
#include "Win32/Win32File.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

constexpr std::uint8_t kProtectiveMbrType = 0xEE;
constexpr std::size_t kMbrEntries = 0x1BE;

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

class PhysicalFingerprintDrive : public FingerprintDrive {
public:
    PhysicalFingerprintDrive(int number, std::shared_ptr<Win32::Win32File> file, std::uint32_t bytesPerSector,
                             std::uint32_t sectorsPerTrack)
        : number_(number), file_(std::move(file)), bytesPerSector_(bytesPerSector),
          sectorsPerTrack_(sectorsPerTrack)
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
        std::int64_t position = 0;
        std::uint32_t done = 0;
        return file_->seekNoThrow(static_cast<std::int64_t>(sector * bytesPerSector_), 0, position) == nullptr &&
               file_->readNoThrow(bytesPerSector_, buffer, done) == nullptr && done == bytesPerSector_;
    }
    bool writeSector(std::uint64_t sector, const std::uint8_t* buffer) override
    {
        std::int64_t position = 0;
        std::uint32_t done = 0;
        return file_->seekNoThrow(static_cast<std::int64_t>(sector * bytesPerSector_), 0, position) == nullptr &&
               file_->writeNoThrow(bytesPerSector_, buffer, done) == nullptr && done == bytesPerSector_;
    }
    // The stand-in platform reports neither.
    std::string serialNumber() const override { return {}; }
    std::string modelNumber() const override { return {}; }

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
            const std::uint32_t start = le32(entry + 8);
            if (type == 0 || le32(entry + 12) == 0)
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
        if (!readSector(1, header.data()) || std::memcmp(header.data(), "EFI PART", 8) != 0)
            return;
        gptHeader_ = true;
        const std::uint64_t entriesLba = le64(&header[72]);
        const std::uint32_t count = le32(&header[80]);
        const std::uint32_t entrySize = le32(&header[84]);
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
                const std::uint64_t start = le64(entry + 32);
                if (!firstStart_ || start < *firstStart_)
                    firstStart_ = start;
            }
        }
    }

    int number_;
    std::shared_ptr<Win32::Win32File> file_;
    std::uint32_t bytesPerSector_;
    std::uint32_t sectorsPerTrack_;
    std::optional<std::uint64_t> firstStart_;
    bool gptHeader_ = false;
    std::uint64_t gptEntriesFirst_ = 0;
    std::uint64_t gptEntriesLast_ = 0;
};

std::shared_ptr<FingerprintDrive> openDrive(DWORD number)
{
    const std::string name = "\\\\.\\PhysicalDrive" + std::to_string(number);
    auto file = Win32::Win32File::attemptOpen(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (!file)
        file = Win32::Win32File::attemptOpen(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
    if (!file)
        return nullptr;
    DISK_GEOMETRY_EX geometry{};
    std::uint32_t returned = 0;
    if (file->deviceIoControlNoThrow(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                                     static_cast<std::uint32_t>(sizeof geometry), returned) != nullptr)
        return nullptr;
    const std::uint32_t bytesPerSector = geometry.Geometry.BytesPerSector;
    if (bytesPerSector < 512 || (bytesPerSector & (bytesPerSector - 1)) != 0)
        return nullptr;
    return std::make_shared<PhysicalFingerprintDrive>(static_cast<int>(number), std::move(file), bytesPerSector,
                                                      geometry.Geometry.SectorsPerTrack);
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
    // A bad machine description stops the run with its own message.
    const std::shared_ptr<const Platform::Machine> machine = Platform::Machine::current();
    for (const Platform::NumberedDevice& device : machine->physicalDrives()) {
        try {
            if (auto drive = openDrive(device.number))
                table.push_back(std::move(drive));
        } catch (...) {
            // A drive that cannot be opened is not in the table.
        }
    }
}

void removeFingerprintDiskTable()
{
    fingerprintDiskTable().clear();
}

} // namespace Tovra
