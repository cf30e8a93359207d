/*
 * Turns the current machine's lettered volumes into a bit mask; volumes on C and D give 4 | 8 =
 * 12.
 */
#include "Platform/LogicalDrives.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

DWORD GetLogicalDrives()
{
    std::shared_ptr<const Tovra::Platform::Machine> machine;
    try {
        machine = Tovra::Platform::Machine::current();
    } catch (const std::exception&) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    DWORD mask = 0;
    for (const Tovra::Platform::Volume& volume : machine->volumes()) {
        if (volume.letter >= 'A' && volume.letter <= 'Z')
            mask |= 1u << (volume.letter - 'A');
    }
    // Zero is also the answer when no volume has a letter, so the last error tells that from
    // failure.
    SetLastError(ERROR_SUCCESS);
    return mask;
}
