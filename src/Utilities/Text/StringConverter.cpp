#include "Utilities/Text/StringConverter.h"

#include "Platform/CodePage.h"
#include "Platform/Version.h"

#include <climits>
#include <cstring>

namespace Tovra::Utilities {

namespace {

// NT 5.0 or later.
bool isWindows2000OrLater()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 5;
}

// The text's length as the conversion calls take it; false when there is
// nothing to convert (lossy set for a text too long for them).
bool conversionLength(std::size_t size, bool* lossy, int& length)
{
    const bool tooLong = size > static_cast<std::size_t>(INT_MAX);
    if (lossy != nullptr)
        *lossy = tooLong;
    if (size == 0 || tooLong)
        return false;
    length = static_cast<int>(size);
    return true;
}

} // namespace

StringConverter::~StringConverter() = default;

StringConverterWin32::StringConverterWin32(std::uint32_t codePage)
    : codePage_(codePage), windows2000OrLater_(isWindows2000OrLater())
{
}

StringConverterWin32::~StringConverterWin32() = default;

std::u16string StringConverterWin32::toUcs2(const std::string& text, char16_t, bool* lossy)
{
    int length = 0;
    if (!conversionLength(text.size(), lossy, length))
        return {};
    const int needed = MultiByteToWideChar(codePage_, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        if (lossy != nullptr)
            *lossy = true;
        return {};
    }
    if (static_cast<std::size_t>(needed) > unitCapacity_) {
        units_.reset(new char16_t[static_cast<std::size_t>(needed)]);
        unitCapacity_ = static_cast<std::size_t>(needed);
    }
    const int got = MultiByteToWideChar(codePage_, 0, text.data(), length, units_.get(), needed);
    std::u16string result(units_.get(), got > 0 ? static_cast<std::size_t>(got) : 0);
    if (lossy != nullptr)
        *lossy = MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0) == 0;
    return result;
}

std::string StringConverterWin32::fromUcs2(const std::u16string& text, char replacement, bool* lossy)
{
    int length = 0;
    if (!conversionLength(text.size(), lossy, length))
        return {};
    // UTF-8 takes no default character; its only unconvertible units are
    // lone surrogates.
    const bool utf8 = codePage_ == CP_UTF8;
    const char defaultChar[2] = {replacement, '\0'};
    const char* useDefault = !utf8 && replacement != 0 ? defaultChar : nullptr;
    BOOL usedDefault = FALSE;
    BOOL* reportDefault = !utf8 && lossy != nullptr ? &usedDefault : nullptr;

    const int needed =
        WideCharToMultiByte(codePage_, 0, text.data(), length, nullptr, 0, useDefault, nullptr);
    if (needed <= 0) {
        if (lossy != nullptr)
            *lossy = true;
        return {};
    }
    if (static_cast<std::size_t>(needed) > byteCapacity_) {
        bytes_.reset(new char[static_cast<std::size_t>(needed)]);
        byteCapacity_ = static_cast<std::size_t>(needed);
    }
    const int got =
        WideCharToMultiByte(codePage_, 0, text.data(), length, bytes_.get(), needed, useDefault, reportDefault);
    std::string result(bytes_.get(), got > 0 ? static_cast<std::size_t>(got) : 0);
    if (lossy != nullptr) {
        if (utf8)
            *lossy = WideCharToMultiByte(codePage_, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0,
                                         nullptr, nullptr)
                     == 0;
        else
            *lossy = usedDefault != FALSE;
        if (!*lossy && !windows2000OrLater_) {
            // Nothing reported: lossless only when the text comes back unchanged.
            const int back = static_cast<int>(result.size());
            std::u16string again(static_cast<std::size_t>(back), u'\0');
            const int units = back > 0 ? MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, result.data(), back,
                                                             again.data(), back)
                                       : 0;
            *lossy = units != length || again.compare(0, static_cast<std::size_t>(length), text) != 0;
        }
    }
    return result;
}

bool StringConverterWin32::isLeadByte(std::uint8_t byte) const
{
    return IsDBCSLeadByteEx(codePage_, byte) != FALSE;
}

std::shared_ptr<StringConverter> makeStringConverter(std::int32_t codePage)
{
    return std::make_shared<StringConverterWin32>(static_cast<std::uint32_t>(codePage));
}

bool isValidCodePage(std::uint32_t codePage)
{
    return IsValidCodePage(codePage) != FALSE;
}

} // namespace Tovra::Utilities
