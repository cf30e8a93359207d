#include "Platform/FirmwareVariables.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kAttributes = 7;

std::optional<std::string> folder()
{
    const auto machine = Tovra::Platform::Machine::current();
    if (!machine || machine->firmwareVariables().empty())
        return std::nullopt;
    return machine->firmwareVariables();
}

// "<name>-<guid>", or nothing for a name or GUID no file name can carry.
std::optional<std::string> fileName(LPCWSTR name, LPCWSTR guid)
{
    if (name == nullptr || guid == nullptr)
        return std::nullopt;
    std::string text;
    for (const WCHAR* p = name; *p != 0; ++p) {
        if (*p < 0x20 || *p >= 0x7f || *p == u'/')
            return std::nullopt;
        text.push_back(static_cast<char>(*p));
    }
    std::u16string braced(guid);
    if (braced.size() != 38 || braced.front() != u'{' || braced.back() != u'}')
        return std::nullopt;
    text.push_back('-');
    for (std::size_t i = 1; i < 37; ++i) {
        const char16_t c = braced[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash) {
            if (c != u'-')
                return std::nullopt;
            text.push_back('-');
        } else if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) {
            text.push_back(static_cast<char>(c));
        } else if (c >= u'A' && c <= u'F') {
            text.push_back(static_cast<char>(c - u'A' + 'a'));
        } else {
            return std::nullopt;
        }
    }
    return text;
}

std::optional<std::string> variablePath(LPCWSTR name, LPCWSTR guid)
{
    const std::optional<std::string> dir = folder();
    if (!dir) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return std::nullopt;
    }
    const std::optional<std::string> file = fileName(name, guid);
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return *dir + "/" + *file;
}

} // namespace

DWORD GetFirmwareEnvironmentVariableW(LPCWSTR name, LPCWSTR guid, void* buffer, DWORD size)
{
    const std::optional<std::string> path = variablePath(name, guid);
    if (!path)
        return 0;
    FILE* file = std::fopen(path->c_str(), "rb");
    if (file == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    if (bytes.size() < 4) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::size_t length = bytes.size() - 4;
    if (length > size || (length != 0 && buffer == nullptr)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (length != 0)
        std::memcpy(buffer, bytes.data() + 4, length);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(length);
}

BOOL SetFirmwareEnvironmentVariableW(LPCWSTR name, LPCWSTR guid, const void* data, DWORD size)
{
    const std::optional<std::string> path = variablePath(name, guid);
    if (!path)
        return FALSE;
    if (size == 0) {
        if (::unlink(path->c_str()) != 0) {
            SetLastError(errno == ENOENT ? ERROR_ENVVAR_NOT_FOUND : ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return TRUE;
    }
    if (data == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const std::string temporary = *path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::vector<std::uint8_t> bytes(4 + size);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(kAttributes >> (8 * i));
    std::memcpy(bytes.data() + 4, data, size);
    bool written = true;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path->c_str()) != 0) {
        ::unlink(temporary.c_str());
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}
