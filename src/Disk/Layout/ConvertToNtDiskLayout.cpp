#include "Disk/Layout/ConvertToNtDiskLayout.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Tovra::Disk {

namespace {

// A zeroed block of the given size holding the structure.
NtDriveLayoutPtr allocateLayout(std::size_t bytes)
{
    void* memory = std::calloc(1, bytes);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return NtDriveLayoutPtr(static_cast<DRIVE_LAYOUT_INFORMATION_EX*>(memory), [](DRIVE_LAYOUT_INFORMATION_EX* p) {
        std::free(p);
    });
}

// The entry array behind the structure (more than its declared one).
PARTITION_INFORMATION_EX* layoutEntries(DRIVE_LAYOUT_INFORMATION_EX& layout)
{
    return reinterpret_cast<PARTITION_INFORMATION_EX*>(reinterpret_cast<std::uint8_t*>(&layout)
                                                       + offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry));
}

GUID storedGuid(const std::uint8_t* p)
{
    GUID guid;
    std::memcpy(&guid, p, sizeof guid);
    return guid;
}

} // namespace

NtDriveLayoutPtr ConvertBiosMbrToNtDiskLayout(const BootSectorList& sectors, std::uint32_t bytesPerSector)
{
    Core::TraceScope scope("ConvertBiosMbrToNtDiskLayout");
    const std::size_t count = 4 * sectors.size();
    NtDriveLayoutPtr layout = allocateLayout(driveLayoutSize(count));
    layout->PartitionStyle = PARTITION_STYLE_MBR;
    layout->PartitionCount = static_cast<std::uint32_t>(count);
    if (sectors.empty()) {
        return layout;
    }
    layout->Mbr.Signature = Core::loadLittleEndian32(sectors.front().data() + 440);

    PARTITION_INFORMATION_EX* out = layoutEntries(*layout);
    std::uint64_t extendedBase = 0;
    std::uint64_t currentRecord = 0;
    for (std::size_t s = 0; s < sectors.size(); ++s) {
        const std::uint8_t* sector = sectors[s].data();
        bool hasLink = false;
        std::uint64_t link = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t* e = sector + 446 + 16 * k;
            const std::uint8_t type = e[4];
            const std::uint32_t relative = Core::loadLittleEndian32(e + 8);
            const std::uint32_t length = Core::loadLittleEndian32(e + 12);
            const bool isLink = type == 0x05 || type == 0x0F;
            PARTITION_INFORMATION_EX& entry = out[4 * s + k];
            entry.PartitionStyle = PARTITION_STYLE_MBR;
            entry.PartitionNumber = static_cast<std::uint32_t>(4 * s + k + 1);
            entry.RewritePartition = 1;
            entry.Mbr.RecognizedPartition = 1;
            entry.Mbr.PartitionType = type;
            entry.Mbr.BootIndicator = e[0] == 0x80 ? 1 : 0;
            entry.Mbr.HiddenSectors = relative;
            const std::uint64_t start = relative + (isLink ? extendedBase : currentRecord);
            if (type != 0) {
                entry.StartingOffset.QuadPart = static_cast<std::int64_t>(start * bytesPerSector);
            }
            entry.PartitionLength.QuadPart = static_cast<std::int64_t>(static_cast<std::uint64_t>(length) * bytesPerSector);
            if (isLink) {
                hasLink = true;
                link = relative;
            }
        }
        if (hasLink) {
            if (extendedBase == 0) {
                extendedBase = link;
                currentRecord = link;
            } else {
                currentRecord = extendedBase + link;
            }
        }
    }
    return layout;
}

NtDriveLayoutPtr ConvertGptToNtDiskLayout(const GptLayoutRecord& record, std::uint32_t bytesPerSector)
{
    Core::TraceScope scope("ConvertGptToNtDiskLayout");
    const std::uint64_t m = record.entries.getCount();
    NtDriveLayoutPtr layout = allocateLayout(driveLayoutSize(m + 1));
    layout->PartitionStyle = PARTITION_STYLE_GPT;
    const GptHeader& header = record.alternateHeader;
    const std::uint8_t* image = header.getImage();
    layout->Gpt.DiskId = storedGuid(image + 56);
    const std::uint64_t first = header.getFirstUsableLba();
    layout->Gpt.StartingUsableOffset.QuadPart = static_cast<std::int64_t>(first * bytesPerSector);
    layout->Gpt.UsableLength.QuadPart = static_cast<std::int64_t>((header.getLastUsableLba() - first + 1) * bytesPerSector);
    layout->Gpt.MaxPartitionCount = static_cast<std::uint32_t>(m);
    layout->PartitionCount = 0;

    PARTITION_INFORMATION_EX* out = layoutEntries(*layout);
    const std::uint8_t* bytes = record.entries.getEntries();
    for (std::uint64_t i = 0; i < m; ++i) {
        const std::uint8_t* e = bytes + i * kGptEntrySize;
        bool typeSet = false;
        for (int b = 0; b < 16; ++b) {
            typeSet = typeSet || e[b] != 0;
        }
        if (!typeSet) {
            continue;
        }
        layout->PartitionCount = static_cast<std::uint32_t>(i + 1);
        PARTITION_INFORMATION_EX& entry = out[i];
        const std::uint64_t start = Core::loadLittleEndian64(e + 32);
        const std::uint64_t end = Core::loadLittleEndian64(e + 40);
        entry.PartitionStyle = PARTITION_STYLE_GPT;
        entry.PartitionNumber = static_cast<std::uint32_t>(i + 1);
        entry.RewritePartition = 1;
        entry.StartingOffset.QuadPart = static_cast<std::int64_t>(start * bytesPerSector);
        entry.PartitionLength.QuadPart = static_cast<std::int64_t>((end - start + 1) * bytesPerSector);
        entry.Gpt.PartitionType = storedGuid(e);
        entry.Gpt.PartitionId = storedGuid(e + 16);
        entry.Gpt.Attributes = Core::loadLittleEndian64(e + 48);
        const std::u16string name = record.entries.getName(i);
        std::memcpy(entry.Gpt.Name, name.data(), name.size() * sizeof(char16_t));
    }
    return layout;
}

} // namespace Tovra::Disk
