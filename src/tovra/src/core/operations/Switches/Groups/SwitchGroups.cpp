#include "tovra/src/core/operations/Switches/Groups/SwitchGroups.h"

namespace Tovra {

#define TOVRA_SWITCH_GROUP(accessor) std::span<const SwitchEntry> accessor();
#include "tovra/src/core/operations/Switches/Groups/SwitchGroupList.h"
#undef TOVRA_SWITCH_GROUP

std::vector<std::span<const SwitchEntry>> switchGroups()
{
    return {
#define TOVRA_SWITCH_GROUP(accessor) accessor(),
#include "tovra/src/core/operations/Switches/Groups/SwitchGroupList.h"
#undef TOVRA_SWITCH_GROUP
    };
}

} // namespace Tovra
