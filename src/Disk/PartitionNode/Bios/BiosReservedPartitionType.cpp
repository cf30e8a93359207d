#include "Disk/PartitionNode/Bios/BiosReservedPartitionType.h"

namespace Tovra::Disk {

BiosReservedPartitionType::BiosReservedPartitionType()
{
    BiosReservedPartitionTypeRegistry::instance().add(this);
}

BiosReservedPartitionType::~BiosReservedPartitionType()
{
    BiosReservedPartitionTypeRegistry::instance().remove(this);
}

} // namespace Tovra::Disk
