#include "OpticalMedia/CdrLib.h"

#include "OpticalMedia/CdLibrary/CdLibraryState.h"
#include "OpticalMedia/Drive/CdDrive.h"
#include "OpticalMedia/IsoReader/SimpleIsoReader.h"
#include "OpticalMedia/Mmc/MmcCommands.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {
constexpr int kMostDrives = 10;
}

int CDRLIB_GetDriveCount()
{
    CdLibraryState& state = cdLibraryState();
    if (state.driveCount <= 0) {
        int count = 0;
        while (count < kMostDrives && Mmc::openDrive(count))
            ++count;
        state.driveCount = count;
    }
    return state.driveCount;
}

std::shared_ptr<I_CdDrive> CDRLIB_GetNewICdDrive(int index)
{
    cdLog("CDRLIB_GetNewICdDrive");
    if (index < 0 || index >= cdLibraryState().driveCount)
        return nullptr;
    if (Mmc::inquiry(index, 0, nullptr, 0, nullptr) != Ok)
        return nullptr;
    auto drive = std::make_shared<CdDrive>();
    drive->init(index);
    return drive;
}

std::shared_ptr<I_SimpleIsoReader> CDRLIB_GetNewISimpleIsoReader(std::shared_ptr<I_CdDrive> drive)
{
    auto reader = std::make_shared<SimpleIsoReader>();
    reader->attach(std::move(drive));
    return reader;
}

std::shared_ptr<I_CdDrive> CDRLIB_GetNewIsoFileICdDrive(const char* path)
{
    auto drive = std::make_shared<CdDrive>();
    if (!drive->initIsoFile(path))
        return nullptr;
    return drive;
}

Iostream::ofstream* CDRLIB_OpenLog(const char* name)
{
    CDRLIB_CloseLog();
    CdLibraryState& state = cdLibraryState();
    state.log = std::make_unique<Iostream::ofstream>(name, Iostream::kOut | Iostream::kTruncate, Iostream::kShareAll);
    return state.log.get();
}

void CDRLIB_CloseLog()
{
    CdLibraryState& state = cdLibraryState();
    if (state.log)
        state.log->close();
    state.log.reset();
}

int CDRLIB_GetVersion()
{
    return 0x040000;
}

void CDRLIB_GetDiagnosticLine(int n, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    const auto& history = cdLibraryState().history;
    buffer[0] = '\0';
    if (n < 0 || static_cast<std::size_t>(n) >= history.size())
        return;
    const std::string& line = history[static_cast<std::size_t>(n)];
    const std::size_t length = std::min(line.size(), size - 1);
    std::memcpy(buffer, line.data(), length);
    buffer[length] = '\0';
}

void CDRLIB_CloseDrive()
{
    Mmc::closeDrive();
}

}
