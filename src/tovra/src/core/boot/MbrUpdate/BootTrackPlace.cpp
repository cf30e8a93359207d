#include "tovra/src/core/boot/MbrUpdate/BootTrackPlace.h"

#include "Core/ByteOrder.h"
#include "Disk/PartitionNode/GptTable/GptHeader.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr std::uint8_t kProtectiveType = 0xEE;
// A GPT's entry array of more than this many bytes is not taken as one.
constexpr std::uint64_t kLargestEntryArray = 1 << 20;

bool signedSector(const std::vector<std::uint8_t>& sector)
{
    return sector.size() >= 512 && sector[510] == 0x55 && sector[511] == 0xAA;
}

} // namespace

BootTrackPlace::BootTrackPlace(ClonePoint& destination) : destination_(destination)
{
    const ImageDriveRecord& record = destination.getDriveRecord();
    bytesPerSector_ = static_cast<std::uint64_t>(std::max<std::int64_t>(bytesPerSectorOf(record), 512));
    const std::uint64_t total = static_cast<std::uint64_t>(std::max<std::int64_t>(record.totalSectors, 0));
    std::vector<std::uint8_t> first(2 * bytesPerSector_);
    if (total < 2 || ReadDiskSectors(nullptr, &destination, record, 0, first.data(), 2, false, false) != 0)
        return;
    bool protective = false;
    if (signedSector(first))
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* slot = first.data() + 446 + 16 * i;
            const std::uint64_t start = Core::loadLittleEndian32(slot + 8);
            const std::uint64_t count = Core::loadLittleEndian32(slot + 12);
            protective = protective || slot[4] == kProtectiveType;
            if (slot[4] != 0 && slot[4] != kProtectiveType && count != 0)
                kept_.emplace_back(start, start + count);
        }
    const Disk::GptHeader gpt(first.data() + bytesPerSector_);
    if (!protective || !gpt.hasSignature())
        return;
    kept_.clear();
    kept_.emplace_back(0, std::max<std::uint64_t>(gpt.getFirstUsableLba(), 2));
    const std::uint64_t entrySize = gpt.getSizeOfPartitionEntry();
    const std::uint64_t bytes = entrySize * gpt.getNumberOfPartitionEntries();
    if (entrySize < 48 || bytes == 0 || bytes > kLargestEntryArray)
        return;
    const std::uint64_t sectors = (bytes + bytesPerSector_ - 1) / bytesPerSector_;
    const std::uint64_t at = gpt.getPartitionEntryLba();
    kept_.emplace_back(at, at + sectors);
    std::vector<std::uint8_t> entries(sectors * bytesPerSector_);
    if (at + sectors > total ||
        ReadDiskSectors(nullptr, &destination, record, at, entries.data(), sectors, false, false) != 0)
        return;
    for (std::uint64_t offset = 0; offset + entrySize <= bytes; offset += entrySize) {
        const std::uint8_t* entry = entries.data() + offset;
        const std::uint64_t start = Core::loadLittleEndian64(entry + 32);
        const std::uint64_t end = Core::loadLittleEndian64(entry + 40);
        if (std::any_of(entry, entry + 16, [](std::uint8_t b) { return b != 0; }) && end >= start)
            kept_.emplace_back(start, end + 1);
    }
}

bool BootTrackPlace::isFree(std::uint64_t sector) const
{
    return std::none_of(kept_.begin(), kept_.end(),
                        [sector](const auto& range) { return sector >= range.first && sector < range.second; });
}

void BootTrackPlace::write(const std::vector<std::uint8_t>& bytes, bool useMbrFile)
{
    const ImageDriveRecord& record = destination_.getDriveRecord();
    const std::uint64_t count = (bytes.size() + bytesPerSector_ - 1) / bytesPerSector_;
    std::vector<std::uint8_t> track(count * bytesPerSector_);
    std::copy(bytes.begin(), bytes.end(), track.begin());
    const std::uint64_t cut = bytes.size() % bytesPerSector_;
    if (cut != 0 && isFree(count - 1)) {
        std::vector<std::uint8_t> own(bytesPerSector_);
        const std::uint64_t last = count - 1;
        if (ReadDiskSectors(nullptr, &destination_, record, last, own.data(), 1, useMbrFile, false) != 0)
            raiseSystemError(static_cast<int>(ERROR_RAW_DISK_READ), static_cast<unsigned long long>(last),
                             static_cast<int>(record.drive) + 1);
        std::copy(own.begin() + static_cast<std::ptrdiff_t>(cut), own.end(),
                  track.begin() + static_cast<std::ptrdiff_t>(last * bytesPerSector_ + cut));
    }
    for (std::uint64_t run = 0; run < count;) {
        if (!isFree(run)) {
            ++run;
            continue;
        }
        std::uint64_t end = run;
        while (end < count && isFree(end))
            ++end;
        if (WriteDiskSectors(nullptr, &destination_, record, run, track.data() + run * bytesPerSector_, end - run, true,
                             useMbrFile, false) != 0)
            raiseSystemError(static_cast<int>(ERROR_RAW_DISK_WRITE), static_cast<unsigned long long>(run),
                             static_cast<int>(record.drive) + 1);
        run = end;
    }
}

} // namespace Tovra
