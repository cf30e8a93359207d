// A disk layout of the partition graph: its MBR form or its GPT form, and
// the plain table the drive back-end takes from it.
#pragma once

#include "Disk/Access/PlainDiskLayout.h"
#include "Disk/PartitionNode/GptTable/GptHeader.h"
#include "Disk/PartitionNode/GptTable/GptRecord.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Tovra::Disk {

using BootSector = std::array<std::uint8_t, 512>;
using BootSectorList = std::vector<BootSector>;

// The GPT of a disk as the operating system is told it.
struct GptLayoutRecord {
    BootSector protectiveMbr{};
    GptHeader alternateHeader;
    GptHeader primaryHeader;
    GptRecord entries;
};

class NativePartitionLayoutData {
public:
    virtual ~NativePartitionLayoutData();
    // Points sectors at the boot records; base false.
    virtual bool getMbrBootRecords(const BootSectorList*& sectors) const;
    // A copy of the GPT with an entry buffer of its own; base false.
    virtual bool getGptRecord(GptLayoutRecord& record) const;
    // No layout answers it.
    virtual bool getOtherLayout() const;

    // The MBR form when it has boot records, else the GPT form, else none.
    PlainDiskLayout getPlainLayout() const;
};

// Four slots per boot record, the first sector read as the master boot
// record; starts in sectors of the disk.
PlainDiskLayout plainMbrLayout(const BootSectorList& sectors);
// One slot per entry up to the last one in use.
PlainDiskLayout plainGptLayout(const GptLayoutRecord& record);

// The boot records of an MBR disk, the master boot record first.
class NativeMbrBiosPartitionLayoutData : public NativePartitionLayoutData {
public:
    explicit NativeMbrBiosPartitionLayoutData(const BootSectorList& sectors);
    bool getMbrBootRecords(const BootSectorList*& sectors) const override;

private:
    BootSectorList mSectors;
};

class GptPartitionLayoutData : public NativePartitionLayoutData {
public:
    explicit GptPartitionLayoutData(const GptLayoutRecord& record);
    bool getGptRecord(GptLayoutRecord& record) const override;

private:
    GptLayoutRecord mRecord;
};

} // namespace Tovra::Disk
