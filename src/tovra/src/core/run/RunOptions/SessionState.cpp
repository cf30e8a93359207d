#include "tovra/src/core/run/RunOptions/SessionState.h"

namespace Tovra {

SessionSwitchState& sessionSwitchState()
{
    static SessionSwitchState state;
    return state;
}

} // namespace Tovra
