// Reserved areas that another scheme claims inside a BIOS disk: each
// registered type may insert its nodes into the master container while it
// loads, before the slots.
#pragma once

#include "Utilities/StringTable.h"

#include <cstdint>

namespace Tovra::Disk {

class PartitionNodeBiosPartitionContainerMaster;

class BiosReservedPartitionType {
public:
    BiosReservedPartitionType();
    virtual ~BiosReservedPartitionType();
    virtual void loadReserved(PartitionNodeBiosPartitionContainerMaster& container, std::int64_t lbaBase) = 0;
};

using BiosReservedPartitionTypeRegistry = Utilities::SimpleStaticRegistry<BiosReservedPartitionType*>;

} // namespace Tovra::Disk
