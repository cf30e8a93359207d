// Chooses where a value's data is stored by its length and the hive's version.
#pragma once

#include "WindowsRegistry/NtRegistryDataAccessor.h"

namespace Tovra::WindowsRegistry {


class NtRegistryDataManager {
public:
    NtRegistryDataManager(NtRegistryCellServer* cellServer, std::uint32_t minorVersion);
    ~NtRegistryDataManager();

    NtRegistryDataAccessorRef createDataAccessor(const NtRegistryVkNodeRef& record, RegistryValue& value);
    NtRegistryDataAccessorRef getDataAccessor(const NtRegistryVkNodeRef& record);
    static bool isSupportedVersion(std::uint32_t minorVersion) { return minorVersion == 3 || minorVersion == 5; }

private:
    NtRegistryCellServer* cellServer_;
    std::uint32_t minorVersion_;
};

} // namespace Tovra::WindowsRegistry
