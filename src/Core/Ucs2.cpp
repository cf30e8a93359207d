#include "Core/Ucs2.h"

#include "Core/Ucs2CaseTables.h"

#include <cstring>

namespace Tovra::ExtLib {

namespace {

// Collects output in a 32-element buffer and appends it to the result when
// full and at the end, so the result grows in steps.
template <typename String>
class Stager {
public:
    using Char = typename String::value_type;

    explicit Stager(String& out) noexcept : out_(out) {}
    Stager(const Stager&) = delete;
    Stager& operator=(const Stager&) = delete;

    void put(Char c)
    {
        if (used_ == kSize)
            flush();
        buffer_[used_++] = c;
    }

    void flush()
    {
        out_.append(buffer_, used_);
        used_ = 0;
    }

private:
    static constexpr std::size_t kSize = 32;
    String& out_;
    Char buffer_[kSize];
    std::size_t used_ = 0;
};

std::u16string narrowBytesToUcs2(const char* bytes, std::size_t length, char16_t replacement,
                                 bool* lossy)
{
    std::u16string out;
    Stager<std::u16string> stage(out);
    bool lost = false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            stage.put(static_cast<char16_t>(byte));
        } else {
            lost = true;
            if (replacement != 0)
                stage.put(replacement);
        }
    }
    stage.flush();
    if (lossy)
        *lossy = lost;
    return out;
}

constexpr bool isContinuation(unsigned char byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

std::u16string decodeUtf8(const char* text, std::size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::u16string out;
    Stager<std::u16string> stage(out);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            stage.put(lead);
            i += 1;
        } else if (lead >= 0xC0 && lead <= 0xDF && i + 1 < length && isContinuation(p[i + 1])) {
            stage.put(static_cast<char16_t>(((lead & 0x1F) << 6) | (p[i + 1] & 0x3F)));
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && i + 2 < length && isContinuation(p[i + 1])
                   && isContinuation(p[i + 2])) {
            stage.put(static_cast<char16_t>(((lead & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6)
                                            | (p[i + 2] & 0x3F)));
            i += 3;
        } else {
            stage.put(kUcs2Replacement);
            i += 1;
        }
    }
    stage.flush();
    return out;
}

template <typename Unit>
std::size_t unitLength(const Unit* text) noexcept
{
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

char16_t probe(const CaseTables::HashedPairTable& table, char16_t unit) noexcept
{
    const unsigned bucket = unit & 0x7Fu;
    const unsigned start = table.bounds[bucket];
    const unsigned size = table.bounds[bucket + 1] - start;
    if (size == 0)
        return unit;
    const std::uint32_t x = static_cast<std::uint32_t>(unit ^ table.salts[bucket]);
    const std::uint32_t q =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * table.reciprocals[bucket]) >> 32);
    std::uint32_t r = x - q * size;
    if (r >= size)
        r -= size;
    const std::uint16_t* cell = table.pairs + 2 * (start + r);
    return cell[0] == unit ? static_cast<char16_t>(cell[1]) : unit;
}

struct Range {
    char16_t first;
    char16_t last;
};

template <std::size_t N>
constexpr bool inRanges(const Range (&ranges)[N], char16_t unit) noexcept
{
    for (const Range& r : ranges) {
        if (unit >= r.first && unit <= r.last)
            return true;
    }
    return false;
}

constexpr Range kDecimalDigits[] = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF}, {0x0C66, 0x0C6F},
    {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29},
    {0x1040, 0x1049}, {0x1369, 0x1371}, {0x17E0, 0x17E9}, {0x1810, 0x1819}, {0xFF10, 0xFF19},
};

constexpr Range kOtherNumbers[] = {
    {0x00B2, 0x00B3}, {0x00B9, 0x00B9}, {0x00BC, 0x00BE}, {0x09F4, 0x09F9}, {0x0BF0, 0x0BF2},
    {0x0F2A, 0x0F33}, {0x1372, 0x137C}, {0x16EE, 0x16F0}, {0x2070, 0x2070}, {0x2074, 0x2079},
    {0x2080, 0x2089}, {0x2153, 0x2183}, {0x2460, 0x249B}, {0x24EA, 0x24EA}, {0x2776, 0x2793},
    {0x3007, 0x3007}, {0x3021, 0x3029}, {0x3038, 0x303A}, {0x3192, 0x3195}, {0x3220, 0x3229},
    {0x3280, 0x3289},
    // Han numerals.
    {0x4E00, 0x4E00}, {0x4E03, 0x4E03}, {0x4E07, 0x4E07}, {0x4E09, 0x4E09}, {0x4E5D, 0x4E5D},
    {0x4E8C, 0x4E8C}, {0x4E94, 0x4E94}, {0x5104, 0x5104}, {0x5146, 0x5146}, {0x516B, 0x516B},
    {0x516D, 0x516D}, {0x5341, 0x5341}, {0x5343, 0x5343}, {0x56DB, 0x56DB}, {0x767E, 0x767E},
    {0x96F6, 0x96F6},
};

constexpr Range kLetters[] = {
    {0x0041, 0x007A}, {0x00C0, 0x04FF}, {0x0530, 0x074F}, {0x0780, 0x07BF}, {0x0900, 0x0FBF},
    {0x1000, 0x137F}, {0x13A0, 0x16F0}, {0x1780, 0x17FF}, {0x1800, 0x18AF}, {0x1E00, 0x1FFF},
    {0x20D0, 0x20FF}, {0x2E80, 0x2FD5}, {0x2FF0, 0x2FFB}, {0x3040, 0x319F}, {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3}, {0xF900, 0xFB06}, {0xFB1D, 0xFDFF}, {0xFE20, 0xFE2F}, {0xFE70, 0xFFEF},
};

constexpr Range kSpaces[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x2000, 0x200B},
    {0x202F, 0x202F}, {0x3000, 0x3000},
};

constexpr Range kNotPrintable[] = {
    {0x206A, 0x206F}, {0xD800, 0xF8FF}, {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFF},
};

constexpr Range kPunctuationBlocks[] = {
    {0x0020, 0x00BF}, {0x2000, 0x206F}, {0x3000, 0x303F}, {0xFE30, 0xFE4F}, {0xFE50, 0xFE6F},
};

} // namespace

std::u16string narrowToUcs2(const char* text, char16_t replacement, bool* lossy)
{
    return narrowBytesToUcs2(text, std::strlen(text), replacement, lossy);
}

std::u16string narrowStringToUcs2(const std::string& text, char16_t replacement, bool* lossy)
{
    return narrowBytesToUcs2(text.data(), text.size(), replacement, lossy);
}

std::string ucs2ToNarrow(const std::u16string& text, char replacement, bool* lossy)
{
    std::string out;
    Stager<std::string> stage(out);
    bool lost = false;
    for (const char16_t unit : text) {
        if (unit < 0x80) {
            stage.put(static_cast<char>(unit));
        } else {
            lost = true;
            if (replacement != '\0')
                stage.put(replacement);
        }
    }
    stage.flush();
    if (lossy)
        *lossy = lost;
    return out;
}

std::u16string utf8ToUcs2(const char* text)
{
    return decodeUtf8(text, std::strlen(text));
}

std::u16string utf8StringToUcs2(const std::string& text)
{
    return decodeUtf8(text.data(), text.size());
}

std::string ucs2ToUtf8(const std::u16string& text)
{
    std::string out;
    Stager<std::string> stage(out);
    for (const char16_t unit : text) {
        const unsigned u = unit;
        if (u < 0x80) {
            stage.put(static_cast<char>(u));
        } else if (u < 0x800) {
            stage.put(static_cast<char>(0xC0 | (u >> 6)));
            stage.put(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            stage.put(static_cast<char>(0xE0 | (u >> 12)));
            stage.put(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            stage.put(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    stage.flush();
    return out;
}

std::u16string ucs2TextToNarrow(const char16_t* text)
{
    return std::u16string(text, unitLength(text));
}

std::u16string ucs2TextToNarrow(const std::uint16_t* text)
{
    return ucs2BufferToNarrow(text, unitLength(text));
}

std::u16string ucs2BufferToNarrow(const char16_t* units, std::size_t count)
{
    return std::u16string(units, count);
}

std::u16string ucs2BufferToNarrow(const std::uint16_t* units, std::size_t count)
{
    std::u16string out(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<char16_t>(units[i]);
    return out;
}

char16_t ucs2LowerChar(char16_t unit) noexcept
{
    return probe(CaseTables::kLower, unit);
}

char16_t ucs2UpperChar(char16_t unit) noexcept
{
    return probe(CaseTables::kUpper, unit);
}

void ucs2ToLowerInPlace(std::u16string& text) noexcept
{
    for (char16_t& unit : text)
        unit = ucs2LowerChar(unit);
}

void ucs2ToUpperInPlace(std::u16string& text) noexcept
{
    for (char16_t& unit : text)
        unit = ucs2UpperChar(unit);
}

int ucs2CompareNoCase(const std::u16string& a, const std::u16string& b) noexcept
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && ucs2LowerChar(a[i]) == ucs2LowerChar(b[i]))
        ++i;
    if (i < a.size() && i < b.size())
        return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (i < a.size())
        return 1;
    if (i < b.size())
        return -1;
    return 0;
}

bool ucs2SpaceClass(char16_t unit) noexcept
{
    return inRanges(kSpaces, unit);
}

bool ucs2IsControl(char16_t unit) noexcept
{
    return (unit & 0xFF60) == 0;
}

bool ucs2IsDecimalDigit(char16_t unit) noexcept
{
    return inRanges(kDecimalDigits, unit);
}

bool ucs2IsNumber(char16_t unit) noexcept
{
    return ucs2IsDecimalDigit(unit) || inRanges(kOtherNumbers, unit);
}

bool ucs2IsAlpha(char16_t unit) noexcept
{
    return !ucs2IsNumber(unit) && inRanges(kLetters, unit);
}

bool ucs2IsLower(char16_t unit) noexcept
{
    return ucs2UpperChar(unit) != unit;
}

bool ucs2IsUpper(char16_t unit) noexcept
{
    return ucs2LowerChar(unit) != unit;
}

bool ucs2IsPrint(char16_t unit) noexcept
{
    return !ucs2IsControl(unit) && !inRanges(kNotPrintable, unit);
}

bool ucs2InPunctuationBlock(char16_t unit) noexcept
{
    return inRanges(kPunctuationBlocks, unit);
}

bool ucs2IsHexDigit(char16_t unit) noexcept
{
    return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'F')
        || (unit >= u'a' && unit <= u'f');
}

} // namespace Tovra::ExtLib
