#include "Disk/PartitionNode/Gpt/GptReservedPartitionType.h"

namespace Tovra::Disk {

GptReservedPartitionType::GptReservedPartitionType()
{
    GptReservedPartitionTypeRegistry::instance().add(this);
}

GptReservedPartitionType::~GptReservedPartitionType()
{
    GptReservedPartitionTypeRegistry::instance().remove(this);
}

} // namespace Tovra::Disk
