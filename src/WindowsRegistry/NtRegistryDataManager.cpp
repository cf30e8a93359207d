#include "WindowsRegistry/NtRegistryDataManager.h"

#include "Core/Trace.h"
#include "WindowsRegistry/NtRegistryCellServer.h"

namespace Tovra::WindowsRegistry {

NtRegistryDataManager::NtRegistryDataManager(NtRegistryCellServer* cellServer, std::uint32_t minorVersion)
    : cellServer_(cellServer), minorVersion_(minorVersion)
{
    Core::TraceScope trace("NtRegistryDataManager", "ctor");
}

NtRegistryDataManager::~NtRegistryDataManager()
{
    Core::TraceScope trace("NtRegistryDataManager", "dtor");
}

NtRegistryDataAccessorRef NtRegistryDataManager::createDataAccessor(const NtRegistryVkNodeRef& record,
                                                                    RegistryValue& value)
{
    Core::TraceScope trace("NtRegistryDataManager", "createDataAccessor");
    std::uint64_t length = 0;
    value.getUcs2Data(length);
    if (length <= 4)
        return NtRegistryVkNodeDataAccessor::make(record, value);
    if (minorVersion_ >= 5 && length > Nt::DB_SEGMENT_SIZE)
        return NtRegistryDbNodeDataAccessor::make(cellServer_, record, value);
    return NtRegistryRawDataNodeDataAccessor::make(cellServer_, record, value);
}

NtRegistryDataAccessorRef NtRegistryDataManager::getDataAccessor(const NtRegistryVkNodeRef& record)
{
    Core::TraceScope trace("NtRegistryDataManager", "getDataAccessor");
    if (record->isDataInline())
        return std::make_shared<NtRegistryVkNodeDataAccessor>(record);
    if (minorVersion_ >= 5 && record->getDataLength() > Nt::DB_SEGMENT_SIZE)
        return std::make_shared<NtRegistryDbNodeDataAccessor>(
            cellServer_, std::make_shared<NtRegistryDbNode>(cellServer_, cellServer_->getCell(record->getDataId())));
    return std::make_shared<NtRegistryRawDataNodeDataAccessor>(cellServer_, cellServer_->getCell(record->getDataId()));
}

} // namespace Tovra::WindowsRegistry
