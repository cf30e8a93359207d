#include "Disk/PartitionNode/NativePartitionLayoutData.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

std::array<std::uint8_t, 16> storedGuid(const std::uint8_t* p)
{
    std::array<std::uint8_t, 16> guid{};
    std::memcpy(guid.data(), p, guid.size());
    return guid;
}

} // namespace

PlainDiskLayout plainMbrLayout(const BootSectorList& sectors)
{
    Core::TraceScope scope("plainMbrLayout");
    PlainDiskLayout layout;
    layout.style = PlainDiskLayout::Style::Mbr;
    layout.entries.resize(4 * sectors.size());
    if (sectors.empty()) {
        return layout;
    }
    layout.signature = Core::loadLittleEndian32(sectors.front().data() + 440);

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
            PlainPartitionEntry& entry = layout.entries[4 * s + k];
            entry.number = static_cast<std::uint32_t>(4 * s + k + 1);
            entry.type = type;
            entry.bootable = e[0] == 0x80;
            entry.hiddenSectors = relative;
            if (type != 0) {
                entry.firstSector = relative + (isLink ? extendedBase : currentRecord);
            }
            entry.sectorCount = length;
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

PlainDiskLayout plainGptLayout(const GptLayoutRecord& record)
{
    Core::TraceScope scope("plainGptLayout");
    const std::uint64_t m = record.entries.getCount();
    PlainDiskLayout layout;
    layout.style = PlainDiskLayout::Style::Gpt;
    const GptHeader& header = record.alternateHeader;
    layout.diskId = storedGuid(header.getImage() + 56);
    layout.firstUsableSector = header.getFirstUsableLba();
    layout.usableSectors = header.getLastUsableLba() - layout.firstUsableSector + 1;
    layout.maxPartitionCount = static_cast<std::uint32_t>(m);

    const std::uint8_t* bytes = record.entries.getEntries();
    for (std::uint64_t i = 0; i < m; ++i) {
        const std::uint8_t* e = bytes + i * kGptEntrySize;
        if (std::all_of(e, e + 16, [](std::uint8_t b) { return b == 0; })) {
            continue;
        }
        PlainPartitionEntry blank;
        blank.blank = true;
        layout.entries.resize(i + 1, blank);
        PlainPartitionEntry& entry = layout.entries[i];
        const std::uint64_t start = Core::loadLittleEndian64(e + 32);
        const std::uint64_t end = Core::loadLittleEndian64(e + 40);
        entry.blank = false;
        entry.number = static_cast<std::uint32_t>(i + 1);
        entry.firstSector = start;
        entry.sectorCount = end - start + 1;
        entry.typeId = storedGuid(e);
        entry.partitionId = storedGuid(e + 16);
        entry.attributes = Core::loadLittleEndian64(e + 48);
        entry.name = record.entries.getName(i);
    }
    return layout;
}

NativePartitionLayoutData::~NativePartitionLayoutData() = default;

bool NativePartitionLayoutData::getMbrBootRecords(const BootSectorList*&) const
{
    return false;
}

bool NativePartitionLayoutData::getGptRecord(GptLayoutRecord&) const
{
    return false;
}

bool NativePartitionLayoutData::getOtherLayout() const
{
    return false;
}

PlainDiskLayout NativePartitionLayoutData::getPlainLayout() const
{
    const BootSectorList* sectors = nullptr;
    GptLayoutRecord gpt;
    if (getMbrBootRecords(sectors) && sectors != nullptr && !sectors->empty())
        return plainMbrLayout(*sectors);
    if (getGptRecord(gpt))
        return plainGptLayout(gpt);
    return {};
}

NativeMbrBiosPartitionLayoutData::NativeMbrBiosPartitionLayoutData(const BootSectorList& sectors) : mSectors(sectors)
{
}

bool NativeMbrBiosPartitionLayoutData::getMbrBootRecords(const BootSectorList*& sectors) const
{
    sectors = &mSectors;
    return true;
}

GptPartitionLayoutData::GptPartitionLayoutData(const GptLayoutRecord& record) : mRecord(record)
{
}

bool GptPartitionLayoutData::getGptRecord(GptLayoutRecord& record) const
{
    record.protectiveMbr = mRecord.protectiveMbr;
    record.alternateHeader = mRecord.alternateHeader;
    record.primaryHeader = mRecord.primaryHeader;
    record.entries = mRecord.entries.clone();
    return true;
}

} // namespace Tovra::Disk
