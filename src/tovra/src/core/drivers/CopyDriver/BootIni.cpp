#include "tovra/src/core/drivers/CopyDriver/BootIni.h"

#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"

#include <cctype>
#include <cstring>

namespace Tovra {

namespace {

// The offset of text in the first length bytes of buffer, ignoring case; -1 when absent.
std::int64_t findNoCase(const char* buffer, const char* text, std::size_t length)
{
    const std::size_t n = std::strlen(text);
    if (n == 0 || n > length)
        return -1;
    for (std::size_t i = 0; i + n <= length; ++i) {
        std::size_t j = 0;
        while (j < n && std::tolower(static_cast<unsigned char>(buffer[i + j]))
                            == std::tolower(static_cast<unsigned char>(text[j])))
            ++j;
        if (j == n)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

} // namespace

bool renumberBootIni(char* text, std::size_t length, int s, int d, const std::function<void(std::uint32_t)>& report)
{
    if (s == -1 || d == -1 || s == d)
        return false;
    static const char kPartition[] = "partition(";
    constexpr std::size_t kLength = sizeof kPartition - 1;
    bool changed = false;
    bool formatShown = false;
    bool maxShown = false;
    std::size_t at = 0;
    for (;;) {
        const std::int64_t found = findNoCase(text + at, kPartition, length - at);
        if (found < 0)
            break;
        std::size_t p = at + static_cast<std::size_t>(found);
        if (length - p <= 10)
            break;
        std::size_t c = p + kLength;
        while (c < length && std::isspace(static_cast<unsigned char>(text[c])))
            ++c;
        at = p + kLength;
        if (c >= length) {
            if (!formatShown)
                report(Ntfs::ERROR_NT_INVALID_BOOTINI);
            formatShown = true;
            break;
        }
        if (text[c] - '0' != s)
            continue;
        const int replaced = text[c] + d - s;
        if (replaced >= '1' && replaced <= '9') {
            text[c] = static_cast<char>(replaced);
            changed = true;
        } else {
            if (!maxShown)
                report(Ntfs::ERROR_NT_BOOTINI_MAX_PARTITIONS);
            maxShown = true;
        }
    }
    return changed;
}

} // namespace Tovra
