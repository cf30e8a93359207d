#include "Platform/WindowsDirectory.h"

#include "Platform/Error.h"

#include <string_view>

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    constexpr std::u16string_view kFolder = u"C:\\Windows";
    const auto length = static_cast<UINT>(kFolder.size());
    SetLastError(ERROR_SUCCESS);
    if (buffer == nullptr || size <= length)
        return length + 1;
    kFolder.copy(buffer, length);
    buffer[length] = u'\0';
    return length;
}
