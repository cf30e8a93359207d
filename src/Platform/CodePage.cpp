#include "Platform/CodePage.h"

#include "Platform/Error.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr UINT kAnsiCodePage = 1252;
constexpr UINT kOemCodePage = 437;
constexpr char16_t kReplacement = 0xFFFD;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

std::string iconvName(UINT codePage)
{
    switch (codePage) {
    case CP_UTF8:
        return "UTF-8";
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    default:
        break;
    }
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// CP_ACP and friends name the code pages in force.
UINT resolve(UINT codePage)
{
    switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
        return kAnsiCodePage;
    case CP_OEMCP:
        return kOemCodePage;
    case CP_MACCP:
        return 10000;
    default:
        return codePage;
    }
}

// Code pages that iconv knows but Windows does not offer as multi-byte text.
bool excluded(UINT codePage)
{
    return codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001;
}

// One pair of iconv descriptors per code page and thread, opened on first use.
struct Converters {
    iconv_t toUtf16 = kNoConverter;
    iconv_t fromUtf16 = kNoConverter;
};

class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache()
    {
        for (auto& entry : entries_) {
            if (entry.second.toUtf16 != kNoConverter)
                iconv_close(entry.second.toUtf16);
            if (entry.second.fromUtf16 != kNoConverter)
                iconv_close(entry.second.fromUtf16);
        }
    }

    // Null when the code page is unknown.
    const Converters* find(UINT codePage)
    {
        auto it = entries_.find(codePage);
        if (it == entries_.end()) {
            Converters converters;
            if (!excluded(codePage)) {
                const std::string name = iconvName(codePage);
                converters.toUtf16 = iconv_open("UTF-16LE", name.c_str());
                converters.fromUtf16 = iconv_open(name.c_str(), "UTF-16LE");
                if (converters.toUtf16 == kNoConverter || converters.fromUtf16 == kNoConverter) {
                    if (converters.toUtf16 != kNoConverter)
                        iconv_close(converters.toUtf16);
                    if (converters.fromUtf16 != kNoConverter)
                        iconv_close(converters.fromUtf16);
                    converters = Converters();
                }
            }
            it = entries_.emplace(codePage, converters).first;
        }
        if (it->second.toUtf16 == kNoConverter)
            return nullptr;
        iconv(it->second.toUtf16, nullptr, nullptr, nullptr, nullptr);
        iconv(it->second.fromUtf16, nullptr, nullptr, nullptr, nullptr);
        return &it->second;
    }

private:
    std::map<UINT, Converters> entries_;
};

const Converters* convertersFor(UINT codePage)
{
    thread_local ConverterCache cache;
    return cache.find(codePage);
}

// Runs iconv over the whole input; `onBad` is called with the input position
// of a sequence the converter rejects (or that the input cuts off) and gives
// how many input bytes to skip, or 0 to give up.
template <typename OnBad>
bool convertAll(iconv_t cd, const char* in, std::size_t inLength, std::vector<char>& out, OnBad onBad)
{
    char* inPtr = const_cast<char*>(in);
    std::size_t inLeft = inLength;
    std::array<char, 256> chunk;
    for (;;) {
        char* outPtr = chunk.data();
        std::size_t outLeft = chunk.size();
        const std::size_t result = iconv(cd, inLeft ? &inPtr : nullptr, inLeft ? &inLeft : nullptr, &outPtr, &outLeft);
        const int err = errno;
        out.insert(out.end(), chunk.data(), outPtr);
        if (result != static_cast<std::size_t>(-1)) {
            if (inLeft == 0)
                break;
            continue;
        }
        if (err == E2BIG)
            continue;
        if (err != EILSEQ && err != EINVAL)
            return false;
        const std::size_t skip = onBad(static_cast<std::size_t>(inPtr - in), out);
        if (skip == 0)
            return false;
        const std::size_t n = skip < inLeft ? skip : inLeft;
        inPtr += n;
        inLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (inLeft == 0)
            break;
    }
    // Flush a stateful encoder's shift state.
    char* outPtr = nullptr;
    std::size_t outLeft = 0;
    std::array<char, 16> tail;
    outPtr = tail.data();
    outLeft = tail.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.insert(out.end(), tail.data(), outPtr);
    return true;
}

void appendUnit(std::vector<char>& out, char16_t unit)
{
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Lead-byte tables of the double-byte code pages, one per code page.
struct LeadBytes {
    bool known = false;
    std::array<bool, 256> lead{};
};

bool isDoubleByteCodePage(UINT codePage)
{
    switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
        return true;
    default:
        return false;
    }
}

const LeadBytes& leadBytesFor(UINT codePage)
{
    static std::mutex lock;
    static std::map<UINT, LeadBytes> tables;
    std::lock_guard<std::mutex> guard(lock);
    LeadBytes& table = tables[codePage];
    if (table.known)
        return table;
    table.known = true;
    if (!isDoubleByteCodePage(codePage))
        return table;
    const Converters* converters = convertersFor(codePage);
    if (converters == nullptr)
        return table;
    for (unsigned b = 0x80; b < 0x100; ++b) {
        // A lead byte alone is an incomplete sequence.
        iconv(converters->toUtf16, nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(b);
        char* in = &byte;
        std::size_t inLeft = 1;
        char out[8];
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        const std::size_t result = iconv(converters->toUtf16, &in, &inLeft, &outPtr, &outLeft);
        table.lead[b] = result == static_cast<std::size_t>(-1) && errno == EINVAL;
    }
    iconv(converters->toUtf16, nullptr, nullptr, nullptr, nullptr);
    return table;
}

} // namespace

UINT GetACP()
{
    return kAnsiCodePage;
}

UINT GetOEMCP()
{
    return kOemCodePage;
}

BOOL IsValidCodePage(UINT codePage)
{
    // The symbolic ids are not code pages of their own.
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_MACCP || codePage == CP_THREAD_ACP)
        return FALSE;
    return convertersFor(codePage) != nullptr ? TRUE : FALSE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar)
{
    const UINT resolved = resolve(codePage);
    if (convertersFor(resolved) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return leadBytesFor(resolved).lead[testChar] ? TRUE : FALSE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int cbMultiByte,
                        LPWSTR wideCharStr, int cchWideChar)
{
    if (multiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0
        || (cchWideChar > 0 && wideCharStr == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const Converters* converters = convertersFor(resolve(codePage));
    if (converters == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length =
        cbMultiByte == -1 ? std::char_traits<char>::length(multiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;

    std::vector<char> out;
    const bool ok = convertAll(converters->toUtf16, multiByteStr, length, out,
                               [strict](std::size_t, std::vector<char>& produced) -> std::size_t {
                                   if (strict)
                                       return 0;
                                   appendUnit(produced, kReplacement);
                                   return 1;
                               });
    if (!ok) {
        SetLastError(strict ? ERROR_NO_UNICODE_TRANSLATION : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t units = out.size() / 2;
    if (units > static_cast<std::size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cchWideChar == 0)
        return static_cast<int>(units);
    if (units > static_cast<std::size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (std::size_t i = 0; i < units; ++i)
        wideCharStr[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i])
                                               | static_cast<unsigned char>(out[2 * i + 1]) << 8);
    return static_cast<int>(units);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int cchWideChar,
                        LPSTR multiByteStr, int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    if (wideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0
        || (cbMultiByte > 0 && multiByteStr == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT resolved = resolve(codePage);
    const bool utf8 = resolved == CP_UTF8;
    if ((flags & ~(WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS)) != 0
        || ((flags & WC_ERR_INVALID_CHARS) != 0 && !utf8)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (utf8 && (defaultChar != nullptr || usedDefaultChar != nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Converters* converters = convertersFor(resolved);
    if (converters == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t units = 0;
    if (cchWideChar == -1) {
        while (wideCharStr[units] != 0)
            ++units;
        ++units;
    } else {
        units = static_cast<std::size_t>(cchWideChar);
    }

    // The substitute for a unit the code page cannot hold.
    std::string substitute = "?";
    if (utf8)
        substitute = "\xEF\xBF\xBD";
    else if (defaultChar != nullptr && defaultChar[0] != '\0')
        substitute = defaultChar[1] != '\0' ? std::string(defaultChar, 2) : std::string(1, defaultChar[0]);
    const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;

    std::vector<char> in;
    in.reserve(units * 2);
    for (std::size_t i = 0; i < units; ++i)
        appendUnit(in, wideCharStr[i]);

    bool usedDefault = false;
    std::vector<char> out;
    const bool ok = convertAll(converters->fromUtf16, in.data(), in.size(), out,
                               [&](std::size_t at, std::vector<char>& produced) -> std::size_t {
                                   if (strict)
                                       return 0;
                                   usedDefault = true;
                                   produced.insert(produced.end(), substitute.begin(), substitute.end());
                                   // A valid pair the code page lacks is one character.
                                   const std::size_t unit = at / 2;
                                   if (unit + 1 < units && isHighSurrogate(wideCharStr[unit])
                                       && isLowSurrogate(wideCharStr[unit + 1]))
                                       return 4;
                                   return 2;
                               });
    if (!ok) {
        SetLastError(strict ? ERROR_NO_UNICODE_TRANSLATION : ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefaultChar != nullptr)
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    if (out.size() > static_cast<std::size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cbMultiByte == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<std::size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::char_traits<char>::copy(multiByteStr, out.data(), out.size());
    return static_cast<int>(out.size());
}
