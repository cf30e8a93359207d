#include "tovra/src/core/operations/Switches/SwitchFiles.h"

#include "Core/ProgramFile.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"
#include "Filesystem/FileOperations/LfoIostream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"

namespace Tovra {

std::unique_ptr<std::istream> openSwitchFile(const std::string& path)
{
    // A path on a volume (a drive letter, a disk and partition, a disk's
    // identifier) is read through the engine's file service once it runs;
    // a bare name is one of the program's current directory.
    auto* service =
        dynamic_cast<Corvane::CorvaneService*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("CorvaneService"));
    if (service == nullptr || path.find(':') == std::string::npos)
        return Core::openProgramFileForReading(path);
    Filesystem::basic_lfo_iostream<char>* stream = nullptr;
    if (service->openFileStream(ExtLib::narrowStringToUcs2(path), Filesystem::lfoReadOpenExisting, &stream) != 0)
        return nullptr;
    return std::unique_ptr<std::istream>(stream);
}

bool switchFileExists(const std::string& path)
{
    return Core::programFileExists(path);
}

} // namespace Tovra
