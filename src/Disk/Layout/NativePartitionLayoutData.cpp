#include "Disk/Layout/NativePartitionLayoutData.h"

namespace Tovra::Disk {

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
