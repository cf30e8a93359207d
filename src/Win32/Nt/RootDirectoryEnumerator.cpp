#include "Win32/Nt/NtNamespace.h"

#include "Core/Exception.h"
#include "Platform/Error.h"
#include "Platform/VolumeNames.h"

#include <memory>

namespace Tovra::Win32 {

std::vector<std::string> getRootDirectories()
{
    std::vector<std::string> roots;
    SetLastError(ERROR_SUCCESS);
    DWORD answer = GetLogicalDriveStringsA(0, nullptr);
    if (answer != 0) {
        std::string buffer;
        DWORD size = 0;
        do {
            size = answer;
            buffer.assign(size, '\0');
            answer = GetLogicalDriveStringsA(size, buffer.data());
        } while (answer > size);
        if (answer != 0) {
            for (std::size_t pos = 0; pos < buffer.size() && buffer[pos] != '\0';) {
                const std::size_t end = buffer.find('\0', pos);
                roots.push_back(buffer.substr(pos, end - pos));
                pos = end + 1;
            }
            return roots;
        }
    }
    // 0 without an error code: a machine without drive letters.
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS)
        return roots;
    throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<ErrorWin32>(error));
}

} // namespace Tovra::Win32
