#include "tovra/src/core/drivers/CopyDriver/VirtualFloppyFiles.h"

namespace Tovra {

namespace {

VirtualFloppyState& state()
{
    static VirtualFloppyState value;
    return value;
}

} // namespace

const VirtualFloppyState& virtualFloppyState()
{
    return state();
}

void setVirtualFloppyDetected(std::uint64_t initSector, std::uint64_t imageSector)
{
    state().initSector = initSector;
    state().imageSector = imageSector;
    state().detected = true;
}

void setVirtualFloppyDetectedFromImage()
{
    state().detected = true;
}

bool virtualFloppyDetected()
{
    return state().detected;
}

void checkForVirtualFloppySpecialFiles(std::uint64_t sourceSector)
{
    if (!state().detected || sourceSector == 0)
        return;
    if (sourceSector == state().initSector)
        state().fileMode = 1;
    else if (sourceSector == state().imageSector)
        state().fileMode = 2;
}

int getVirtualFloppyFileMode()
{
    return state().fileMode;
}

void setVirtualFloppyFileMode(int flags)
{
    state().fileMode = (flags & 1) != 0 ? 1 : (flags & 2) != 0 ? 2 : 0;
}

void resetVirtualFloppySpecialFiles()
{
    state().fileMode = 0;
}

void virtualFloppyRecordSectors(std::uint64_t first, std::uint64_t count)
{
    std::vector<std::uint64_t>* list = state().fileMode == 1   ? &state().initList
                                       : state().fileMode == 2 ? &state().imageList
                                                               : nullptr;
    if (list == nullptr)
        return;
    const std::size_t most = (state().fileMode == 1 ? kInitListMax : kImageListMax) + 1;
    for (std::uint64_t i = 0; i < count && list->size() < most; ++i)
        list->push_back(first + i);
}

void resetVirtualFloppyState()
{
    state() = VirtualFloppyState{};
}

} // namespace Tovra
