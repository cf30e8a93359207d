#include "tovra/src/core/RunOptions/SessionState.h"

namespace Tovra {

SessionSwitchState& sessionSwitchState()
{
    static SessionSwitchState state;
    return state;
}

} // namespace Tovra
