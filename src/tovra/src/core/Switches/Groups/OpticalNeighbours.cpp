/*
 * Keeps at most one log file open, together with its name, in a shared static object. Opening goes
 * through closing, so the handle and name always change as a pair.
 */
#include "tovra/src/core/Switches/Groups/OpticalNeighbours.h"

#include "Core/ProgramFile.h"

#include <cstdio>

namespace Tovra {

namespace {

struct OpticalLog {
    std::FILE* file = nullptr;
    std::string name;
};

OpticalLog& opticalLog()
{
    static OpticalLog log;
    return log;
}

} // namespace

bool CDRLIB_OpenLog(const char* fileName)
{
    // Closing comes first, so a call with an empty name or a failed open still ends the former
    // log.
    CDRLIB_CloseLog();
    if (fileName == nullptr || fileName[0] == '\0')
        return false;
    OpticalLog& log = opticalLog();
    log.file = Core::openProgramFile(fileName, "a");
    if (log.file == nullptr)
        return false;
    log.name = fileName;
    return true;
}

const std::string& cdrLibLogName()
{
    return opticalLog().name;
}

void CDRLIB_CloseLog()
{
    OpticalLog& log = opticalLog();
    // fclose must not be given a null pointer, and resetting the handle afterwards lets this be
    // called repeatedly.
    if (log.file != nullptr)
        std::fclose(log.file);
    log.file = nullptr;
    log.name.clear();
}

} // namespace Tovra
