#include "tovra/src/core/Switches/Groups/SessionState.h"

namespace Tovra {

SessionSwitchState& sessionSwitchState()
{
    static SessionSwitchState state;
    return state;
}

} // namespace Tovra
