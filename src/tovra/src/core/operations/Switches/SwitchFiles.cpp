#include "tovra/src/core/operations/Switches/SwitchFiles.h"

#include "Core/ProgramFile.h"

namespace Tovra {

std::unique_ptr<std::istream> openSwitchFile(const std::string& path)
{
    return Core::openProgramFileForReading(path);
}

bool switchFileExists(const std::string& path)
{
    return Core::programFileExists(path);
}

} // namespace Tovra
