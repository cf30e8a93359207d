#include "Platform/DriveLetters.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <string>

namespace {

using Tovra::Platform::Machine;
using Tovra::Platform::Volume;

std::string narrow(LPCWSTR text)
{
    std::string result;
    for (; text && *text; ++text)
        result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return result;
}

BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// The letter of "X:\"; 0 for another text (for is the rest in rest).
char letterOf(const std::string& mountPoint, bool& folder)
{
    folder = false;
    if (mountPoint.size() < 3 || mountPoint[1] != ':' || mountPoint[2] != '\\')
        return 0;
    const char c = mountPoint[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return 0;
    folder = mountPoint.size() > 3;
    return static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
}

std::shared_ptr<const Machine> current()
{
    try {
        return Machine::current();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

BOOL SetVolumeMountPointW(LPCWSTR volumeMountPoint, LPCWSTR volumeName)
{
    if (volumeMountPoint == nullptr || volumeName == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    const std::string point = narrow(volumeMountPoint);
    const std::string name = narrow(volumeName);
    if (point.empty() || point.back() != '\\' || name.empty() || name.back() != '\\')
        return fail(ERROR_INVALID_NAME);
    bool folder = false;
    const char letter = letterOf(point, folder);
    if (letter == 0)
        return fail(ERROR_INVALID_NAME);
    if (folder)
        return fail(ERROR_NOT_SUPPORTED);
    const std::string prefix = "\\\\?\\Volume";
    if (name.rfind(prefix, 0) != 0)
        return fail(ERROR_INVALID_NAME);
    const auto guid = Tovra::Platform::guidFromText(name.substr(prefix.size(), name.size() - prefix.size() - 1));
    auto machine = current();
    const Volume* volume = guid && machine ? machine->volumeForGuid(*guid) : nullptr;
    if (volume == nullptr)
        return fail(ERROR_FILE_NOT_FOUND);
    if (volume->letter == letter)
        return TRUE;
    if (machine->volumeForLetter(letter) != nullptr)
        return fail(ERROR_DIR_NOT_EMPTY);
    if (volume->directory.empty() || volume->letter != 0)
        return fail(ERROR_NOT_SUPPORTED);
    Machine changed = *machine;
    if (!changed.setVolumeLetter(*guid, letter))
        return fail(ERROR_DIR_NOT_EMPTY);
    Machine::install(std::move(changed));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteVolumeMountPointW(LPCWSTR volumeMountPoint)
{
    if (volumeMountPoint == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    const std::string point = narrow(volumeMountPoint);
    if (point.empty() || point.back() != '\\')
        return fail(ERROR_INVALID_NAME);
    bool folder = false;
    const char letter = letterOf(point, folder);
    if (letter == 0)
        return fail(ERROR_INVALID_NAME);
    auto machine = current();
    const Volume* volume = machine && !folder ? machine->volumeForLetter(letter) : nullptr;
    if (volume == nullptr)
        return fail(ERROR_FILE_NOT_FOUND);
    Machine changed = *machine;
    changed.setVolumeLetter(volume->guid, 0);
    Machine::install(std::move(changed));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DefineDosDeviceW(DWORD, LPCWSTR, LPCWSTR)
{
    return fail(ERROR_NOT_SUPPORTED);
}
