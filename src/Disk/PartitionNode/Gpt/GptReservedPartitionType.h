// Reserved GPT partition types: each registered type may insert its own
// nodes into a GPT partition container while it loads, before the entries.
#pragma once

#include "Utilities/StringTable.h"

namespace Tovra::Disk {

class PartitionNodeGptPartitionContainer;

class GptReservedPartitionType {
public:
    GptReservedPartitionType();
    virtual ~GptReservedPartitionType();
    virtual void loadReserved(PartitionNodeGptPartitionContainer& container) = 0;
};

using GptReservedPartitionTypeRegistry = Utilities::SimpleStaticRegistry<GptReservedPartitionType*>;

} // namespace Tovra::Disk
