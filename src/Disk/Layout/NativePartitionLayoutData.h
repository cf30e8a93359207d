// A disk layout on its way from the partition graph to the drive back-end,
// which asks for its MBR form first, then its GPT form.
#pragma once

#include "Disk/PartitionNode/Gpt/GptHeader.h"
#include "Disk/PartitionNode/Gpt/GptRecord.h"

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
};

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
