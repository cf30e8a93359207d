/*
 * Holds the one shared flag set, created on first use.
 */
#include "tovra/src/core/operations/CopyOperations/CloneOperationFlags.h"

namespace Tovra {

CloneOperationFlags& cloneOperationFlags()
{
    static CloneOperationFlags flags;
    return flags;
}

} // namespace Tovra
